import { describe, expect, it } from 'vitest';
import { checkedReason } from './DeleteConfirmation';
import { firstOfMonth, parseQuantity, presentTexts, shopToday, typedRupees } from './input';

describe('the shop date', () => {
  it.each([
    ['2026-03-10T18:29:59Z', '2026-03-10', '2026-03-01'],
    ['2026-03-10T18:30:00Z', '2026-03-11', '2026-03-01'],
    ['2026-03-31T18:30:00Z', '2026-04-01', '2026-04-01'],
  ])('at %s it is %s', (instant, today, first) => {
    expect(shopToday(new Date(instant))).toBe(today);
    expect(firstOfMonth(new Date(instant))).toBe(first);
  });
});

describe('typed amounts and quantities', () => {
  it.each([
    ['250', 25000],
    [' 250.5 ', 25050],
    ['0.01', 1],
    ['999999999999.99', 99999999999999],
    ['1,000', null],
    ['12.345', null],
    ['-5', null],
    ['', null],
    ['1e3', null],
  ])('rupees %j → %j paise', (text, paise) => {
    expect(typedRupees(text)).toBe(paise);
  });

  it.each([
    ['2', 2],
    [' 0.5 ', 0.5],
    ['1234567.125', 1234567.125],
    ['12345678', null],
    ['0.0005', null],
    ['-1', null],
    ['2,5', null],
    ['', null],
  ])('quantity %j → %j', (text, quantity) => {
    expect(parseQuantity(text)).toBe(quantity);
  });
});

describe('texts sent only when typed', () => {
  it('trims and leaves out the empty ones', () => {
    expect(presentTexts({ a: '  x ', b: '   ', c: '' })).toStrictEqual({ a: 'x' });
  });
});

describe('delete reasons', () => {
  it.each([
    ['  sold  ', 'sold'],
    ['ab', null],
    ['  ab  ', null],
    ['r'.repeat(200), 'r'.repeat(200)],
    ['r'.repeat(201), null],
    // Characters, not UTF-16 units: 200 letters outside the basic plane pass.
    ['𝒜'.repeat(200), '𝒜'.repeat(200)],
  ])('%j → %j', (text, reason) => {
    expect(checkedReason(text)).toBe(reason);
  });
});
