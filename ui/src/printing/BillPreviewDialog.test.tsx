import { render, type ComponentChildren } from 'preact';
import { act } from 'preact/test-utils';
import { afterEach, describe, expect, it, vi } from 'vitest';
import { BillPreviewDialog } from './BillPreviewDialog';
import type { BillPreview } from './billPreview';

const preview: BillPreview = {
  widthPt: 595.2756,
  heightPt: 419.52756,
  pages: [
    {
      rules: [{ x1Pt: 24, x2Pt: 571.2756, yPt: 78 }],
      lines: [
        { text: 'Shubh', sizePt: 18, bold: true, xPt: 272.6, yPt: 24 },
        { text: 'Balance due: ₹50.00', sizePt: 10, bold: false, xPt: 470, yPt: 160 },
      ],
    },
    { rules: [], lines: [{ text: 'Bill: LA-1 (continued)', sizePt: 11, bold: true, xPt: 24, yPt: 24 }] },
  ],
};

let container: HTMLElement | null = null;

async function show(onClose = vi.fn(), extra?: ComponentChildren, drawn: BillPreview = preview) {
  container = document.createElement('div');
  document.body.appendChild(container);
  await act(() => {
    render(
      <BillPreviewDialog preview={drawn} onClose={onClose}>
        {extra}
      </BillPreviewDialog>,
      container!,
    );
  });
  return onClose;
}

afterEach(() => {
  if (container) {
    render(null, container);
    container.remove();
    container = null;
  }
});

function all(testId: string) {
  return [...document.querySelectorAll(`[data-testid="${testId}"]`)];
}

describe('BillPreviewDialog', () => {
  it('shows the title, the sentence and every page at its point size', async () => {
    await show();
    const dialog = document.querySelector('[role="dialog"]')!;
    expect(dialog.querySelector('h2')?.textContent).toBe('Bill preview');
    expect(dialog.textContent).toContain('This is how the bill will print. Spacing on paper can differ a little.');
    const pages = all('bill-preview-page');
    expect(pages).toHaveLength(2);
    expect(pages[0].getAttribute('width')).toBe('595.2756pt');
    expect(pages[0].getAttribute('height')).toBe('419.52756pt');
    expect(pages[0].getAttribute('viewBox')).toBe('0 0 595.2756 419.52756');
  });

  it('draws rules half a point thick and text with its baseline 0.85 of its size below the top', async () => {
    await show();
    const [rule] = all('bill-preview-rule');
    expect(rule.getAttribute('x1')).toBe('24');
    expect(rule.getAttribute('x2')).toBe('571.2756');
    expect(rule.getAttribute('y1')).toBe('78');
    expect(rule.getAttribute('y2')).toBe('78');
    expect(rule.getAttribute('stroke-width')).toBe('0.5');
    const lines = all('bill-preview-line');
    expect(lines.map((line) => line.textContent)).toEqual(['Shubh', 'Balance due: ₹50.00', 'Bill: LA-1 (continued)']);
    expect(lines[0].getAttribute('x')).toBe('272.6');
    expect(Number(lines[0].getAttribute('y'))).toBeCloseTo(24 + 0.85 * 18, 6);
    expect(lines[0].getAttribute('font-size')).toBe('18');
    expect(lines[0].getAttribute('font-weight')).toBe('bold');
    expect(lines[1].getAttribute('font-weight')).toBe('normal');
    expect(Number(lines[1].getAttribute('y'))).toBeCloseTo(160 + 8.5, 6);
  });

  it("squeezes a line the page's font draws wider than the layout planned into the planned width", async () => {
    // The layout planned 10 × 19 × 0.52 = 98.8 points for the balance, 18 × 5 × 0.56 = 50.4 for
    // the bold shop name and 11 × 22 × 0.56 = 135.52 for the continued page's heading.
    const drawn: Record<string, number> = { Shubh: 44, 'Balance due: ₹50.00': 117.3, 'Bill: LA-1 (continued)': 135.52 };
    const prototype = window.SVGElement.prototype as unknown as { getComputedTextLength?: () => number };
    prototype.getComputedTextLength = function (this: Element) {
      return drawn[this.textContent ?? ''];
    };
    try {
      await show();
    } finally {
      delete prototype.getComputedTextLength;
    }
    const lines = all('bill-preview-line');
    expect(lines.map((line) => [line.getAttribute('textLength'), line.getAttribute('lengthAdjust')])).toEqual([
      [null, null],
      ['98.8', 'spacingAndGlyphs'],
      [null, null],
    ]);
  });

  it('draws a line the layout ended at the right-hand rule from its end, and every other from its start', async () => {
    // 10 × 18 × 0.52 = 93.6 points planned, so the layout put it at 571.2756 − 93.6.
    const page = {
      rules: [{ x1Pt: 24, x2Pt: 571.2756, yPt: 78 }],
      lines: [
        { text: 'Paid so far: ₹0.00', sizePt: 10, bold: false, xPt: 477.6756, yPt: 90 },
        { text: 'Phone: 9876543210', sizePt: 9, bold: false, xPt: 24, yPt: 60 },
        { text: '₹150.00', sizePt: 9, bold: false, xPt: 415.7, yPt: 120 },
      ],
    };
    await show(vi.fn(), undefined, { ...preview, pages: [page] });
    const lines = all('bill-preview-line');
    expect(lines.map((line) => [line.getAttribute('x'), line.getAttribute('text-anchor')])).toEqual([
      ['571.2756', 'end'],
      ['24', null],
      ['415.7', null],
    ]);
  });

  it('closes with Close and with Escape, and shows further actions before Close', async () => {
    const onClose = await show(vi.fn(), <button data-testid="extra">Print this bill</button>);
    const buttons = [...document.querySelectorAll('.modal-actions button')].map((b) => b.textContent);
    expect(buttons).toEqual(['Print this bill', 'Close']);
    expect(document.activeElement?.textContent).toBe('Close');
    await act(() => {
      (document.querySelector('[data-testid="bill-preview-close"]') as HTMLElement).click();
    });
    expect(onClose).toHaveBeenCalledTimes(1);
    await act(() => {
      document.dispatchEvent(new KeyboardEvent('keydown', { key: 'Escape', bubbles: true }));
    });
    expect(onClose).toHaveBeenCalledTimes(2);
    await act(() => {
      document.dispatchEvent(new KeyboardEvent('keydown', { key: 'Enter', bubbles: true }));
    });
    expect(onClose).toHaveBeenCalledTimes(2);
  });
});
