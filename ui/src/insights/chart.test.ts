import { describe, expect, it } from 'vitest';
import { chartGeometry, roundMaximum } from './chart';

describe('chart scale', () => {
  it('rounds the largest value up to 1, 2 or 5 times a power of ten', () => {
    const cases: [number, number | null][] = [
      [0, null],
      [-5, null],
      [1, 1],
      [7, 10],
      [10, 10],
      [11, 20],
      [20, 20],
      [21, 50],
      [49_999, 50_000],
      [50_001, 100_000],
      [0.3, 0.5],
    ];
    for (const [largest, max] of cases) expect(roundMaximum(largest), String(largest)).toBe(max);
  });

  it('draws negative money kept as zero and reports an empty period', () => {
    const empty = [{ bucket: '2026-03-05', netBilledMinor: 0, collectedMinor: 100, refundedMinor: 300 }];
    expect(chartGeometry(empty, 100, 100)).toBeNull();
    const geometry = chartGeometry(
      [
        { bucket: 'a', netBilledMinor: 150, collectedMinor: 0, refundedMinor: 0 },
        { bucket: 'b', netBilledMinor: 0, collectedMinor: 100, refundedMinor: 500 },
      ],
      100,
      100,
    )!;
    expect(geometry.max).toBe(200);
    expect(geometry.bars[0].height).toBe(75);
    expect(geometry.line).toBe('25.0,100.0 75.0,100.0');
  });
});
