// The "Bill preview" dialog: each page of a bill preview drawn at its point size on white, with the
// sentence that paper may space things a little differently, and "Close" (also Escape). New order
// and the order detail open it; a screen may put its own actions (such as printing) beside Close.

import type { ComponentChildren } from 'preact';
import { useEffect, useLayoutEffect, useRef } from 'preact/hooks';
import { baselineY, endsAtEdge, rightEdge, squeezedWidth, type BillPreview, type PreviewPage } from './billPreview';

interface Props {
  preview: BillPreview;
  onClose: () => void;
  /** Further buttons, shown before "Close". */
  children?: ComponentChildren;
}

function Page({ page, widthPt, heightPt, index }: { page: PreviewPage; widthPt: number; heightPt: number; index: number }) {
  const svg = useRef<SVGSVGElement>(null);
  const edge = rightEdge(page);
  // Only the drawn text tells how wide the page's font makes it, so the lines are measured once
  // they are on the page, before it is painted.
  useLayoutEffect(() => {
    const texts = svg.current?.querySelectorAll<SVGTextElement>('text') ?? [];
    texts.forEach((element, i) => {
      element.removeAttribute('textLength');
      element.removeAttribute('lengthAdjust');
      const line = page.lines[i];
      if (line === undefined || typeof element.getComputedTextLength !== 'function') return;
      const width = squeezedWidth(line, element.getComputedTextLength());
      if (width === null) return;
      element.setAttribute('textLength', String(width));
      element.setAttribute('lengthAdjust', 'spacingAndGlyphs');
    });
  }, [page]);
  return (
    <svg
      ref={svg}
      class="bill-preview-page"
      xmlns="http://www.w3.org/2000/svg"
      width={`${widthPt}pt`}
      height={`${heightPt}pt`}
      viewBox={`0 0 ${widthPt} ${heightPt}`}
      role="img"
      aria-label={`Page ${index + 1}`}
      data-testid="bill-preview-page"
    >
      <rect x="0" y="0" width={widthPt} height={heightPt} fill="#fff" />
      {page.rules.map((rule, i) => (
        <line
          key={`r${i}`}
          x1={rule.x1Pt}
          x2={rule.x2Pt}
          y1={rule.yPt}
          y2={rule.yPt}
          stroke="#000"
          stroke-width="0.5"
          data-testid="bill-preview-rule"
        />
      ))}
      {page.lines.map((line, i) => (
        <text
          key={`l${i}`}
          x={endsAtEdge(line, edge) ? edge! : line.xPt}
          text-anchor={endsAtEdge(line, edge) ? 'end' : undefined}
          y={baselineY(line)}
          font-size={line.sizePt}
          font-weight={line.bold ? 'bold' : 'normal'}
          font-family="sans-serif"
          fill="#000"
          xml:space="preserve"
          data-testid="bill-preview-line"
        >
          {line.text}
        </text>
      ))}
    </svg>
  );
}

export function BillPreviewDialog({ preview, onClose, children }: Props) {
  const closeRef = useRef<HTMLButtonElement>(null);
  useEffect(() => {
    closeRef.current?.focus();
    const onKey = (event: KeyboardEvent) => {
      if (event.key === 'Escape') {
        event.preventDefault();
        onClose();
      }
    };
    document.addEventListener('keydown', onKey);
    return () => document.removeEventListener('keydown', onKey);
  }, [onClose]);

  return (
    <div class="modal-backdrop" data-testid="bill-preview">
      <div class="modal bill-preview-dialog" role="dialog" aria-modal="true" aria-labelledby="bill-preview-title">
        <h2 id="bill-preview-title">Bill preview</h2>
        <p>This is how the bill will print. Spacing on paper can differ a little.</p>
        <div class="bill-preview-pages">
          {preview.pages.map((page, i) => (
            <Page key={i} page={page} widthPt={preview.widthPt} heightPt={preview.heightPt} index={i} />
          ))}
        </div>
        <div class="modal-actions">
          {children}
          <button type="button" ref={closeRef} onClick={onClose} data-testid="bill-preview-close">
            Close
          </button>
        </div>
      </div>
    </div>
  );
}
