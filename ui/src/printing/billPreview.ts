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

/**
 * The width the layout gave the line. The preview commands place text with a cheap estimate of its
 * width (per character, 0.52 of the size, or 0.56 for bold), not with the font the page draws it
 * in; a right-aligned amount ends at its column only if it is drawn no wider than that.
 */
export function plannedWidth(line: PreviewLine): number {
  return line.sizePt * [...line.text].length * (line.bold ? 0.56 : 0.52);
}

/**
 * The width to squeeze a drawn line into, or null to leave it as drawn: only a line that the page's
 * font draws wider than the layout planned is narrowed, so it ends where the layout meant it to
 * (at its column, at the right-hand rule) instead of running past.
 */
export function squeezedWidth(line: PreviewLine, drawnWidth: number): number | null {
  const planned = plannedWidth(line);
  return drawnWidth > planned + 0.01 ? planned : null;
}

/** The right-hand end of the page's rules, where the layout ends its right-aligned texts. */
export function rightEdge(page: PreviewPage): number | null {
  return page.rules.length === 0 ? null : Math.max(...page.rules.map((rule) => rule.x2Pt));
}

/**
 * Whether the layout right-aligned the line at the right-hand edge: it planned the line to end
 * there. Such a line is drawn from its end, so it ends at the rule however wide the font draws it.
 */
export function endsAtEdge(line: PreviewLine, edge: number | null): boolean {
  return edge !== null && Math.abs(line.xPt + plannedWidth(line) - edge) < 0.5;
}
