import { describe, expect, it } from 'vitest';
import {
  allowedBuckets,
  bucketFor,
  kChooseBounds,
  kEndAfterStart,
  kTenYears,
  money,
  periodProblem,
  presetRange,
  shopDate,
  showing,
} from './period';

describe('sales periods', () => {
  it('takes the shop date as UTC plus five and a half hours', () => {
    expect(shopDate(new Date('2026-03-05T18:29:59Z'))).toBe('2026-03-05');
    expect(shopDate(new Date('2026-03-05T18:30:00Z'))).toBe('2026-03-06');
  });

  it('puts every preset at midnight', () => {
    expect(presetRange('today', '2026-03-31')).toEqual({ from: '2026-03-31T00:00', to: '2026-04-01T00:00' });
    expect(presetRange('yesterday', '2026-03-01')).toEqual({ from: '2026-02-28T00:00', to: '2026-03-01T00:00' });
    expect(presetRange('last7', '2026-03-05')).toEqual({ from: '2026-02-27T00:00', to: '2026-03-06T00:00' });
    expect(presetRange('month', '2026-12-15')).toEqual({ from: '2026-12-01T00:00', to: '2027-01-01T00:00' });
  });

  it('checks a period before any call, in order', () => {
    const cases: [string, string, string | null][] = [
      ['', '2026-03-05T10:00', kChooseBounds],
      ['2026-02-30T10:00', '2026-03-05T10:00', kChooseBounds],
      ['2026-03-05T10:00', '2026-03-05T25:00', kChooseBounds],
      ['2026-03-05T10:00', '2026-03-05T10:00', kEndAfterStart],
      ['2026-03-05T10:00', '2026-03-04T10:00', kEndAfterStart],
      ['2020-01-01T00:00', '2030-01-08T00:00', null], // 3660 days
      ['2020-01-01T00:00', '2030-01-09T00:00', kTenYears], // 3661 days
      ['2026-03-05T09:30', '2026-03-05T09:31', null],
    ];
    for (const [from, to, problem] of cases) expect(periodProblem({ from, to }), `${from} ${to}`).toBe(problem);
  });

  it('offers the buckets a period allows and keeps a chosen one while it may', () => {
    const day = 1440;
    expect(allowedBuckets(3660 * day)).toEqual(['month']);
    expect(allowedBuckets(366 * day)).toEqual(['day', 'month']);
    expect(allowedBuckets(31 * day)).toEqual(['hour', 'day', 'month']);
    expect(bucketFor(2 * day, null)).toBe('hour');
    expect(bucketFor(2 * day + 1, null)).toBe('day');
    expect(bucketFor(92 * day, null)).toBe('day');
    expect(bucketFor(93 * day, null)).toBe('month');
    expect(bucketFor(7 * day, 'month')).toBe('month');
    expect(bucketFor(40 * day, 'hour')).toBe('day');
  });

  it('writes money and pages', () => {
    expect(money(0)).toBe('₹0.00');
    expect(money(123456789)).toBe('₹12,34,567.89');
    expect(money(-250)).toBe('-₹2.50');
    expect(showing(50, 25, 120)).toBe('Showing 51 to 75 of 120');
    expect(showing(0, 0, 0)).toBe('Showing 0 to 0 of 0');
  });
});
