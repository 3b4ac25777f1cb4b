// A quote as the pricing command answers it, for tests: the given lines, the manual discount taken off.
import type { Quote, QuoteLine } from '../orders/types';

export function quoteOf(lines: QuoteLine[], manualDiscountMinor = 0): Quote {
  const subtotal = lines.reduce((sum, line) => sum + line.lineTotalMinor, 0);
  return {
    lines,
    subtotalMinor: subtotal,
    discountPercentBp: 0,
    discountMinor: manualDiscountMinor,
    manualDiscountMinor,
    totalMinor: subtotal - manualDiscountMinor,
    pieceCount: lines.reduce((sum, line) => sum + line.quantity, 0),
    promisedAt: '2026-12-21T11:30:00.000Z',
    catalogueVersion: '2',
  };
}
