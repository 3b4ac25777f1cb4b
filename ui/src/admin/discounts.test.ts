import { describe, expect, it } from 'vitest';
import { bpToPercent, needsAcknowledgement, percentToBp } from './discounts';

describe('percentages', () => {
  it.each([
    ['0', 0],
    ['10', 1000],
    ['12.5', 1250],
    ['12.55', 1255],
    [' 50.01 ', 5001],
    ['100', 10000],
    ['100.00', 10000],
  ])('%s is %i basis points', (text, bp) => {
    expect(percentToBp(text)).toBe(bp);
  });

  it.each(['', '100.01', '1000', '12.555', '-5', '1e2', '5%', '.5'])('%s is refused', (text) => {
    expect(percentToBp(text)).toBeNull();
  });

  it('shows basis points with at most two decimals', () => {
    expect([0, 1000, 1250, 1255, 10000].map(bpToPercent)).toStrictEqual(['0', '10', '12.5', '12.55', '100']);
  });

  it('an active shop-wide discount above 50 % needs the acknowledgement', () => {
    expect(needsAcknowledgement(5001, true)).toBe(true);
    expect(needsAcknowledgement(5000, true)).toBe(false);
    expect(needsAcknowledgement(5001, false)).toBe(false);
  });
});
