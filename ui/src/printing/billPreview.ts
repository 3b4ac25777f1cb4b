// The bill preview as the two preview commands answer it: pages of rules and text lines placed in
// points from the page's top left corner, y growing downward.

export interface PreviewRule {
  x1Pt: number;
  x2Pt: number;
  yPt: number;
}

export interface PreviewLine {
  text: string;
  sizePt: number;
  bold: boolean;
  xPt: number;
  /** The top of the line. */
  yPt: number;
}

export interface PreviewPage {
  rules: PreviewRule[];
  lines: PreviewLine[];
}

export interface BillPreview {
  widthPt: number;
  heightPt: number;
  pages: PreviewPage[];
}

/** On screen the baseline sits 0.85 of the size below the line's top. */
export function baselineY(line: PreviewLine): number {
  return line.yPt + 0.85 * line.sizePt;
}
