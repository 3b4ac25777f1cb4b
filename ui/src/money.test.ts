import { describe, expect, it } from 'vitest';
import { money, paiseToRupees, rupeesToPaise } from './money';

describe('rupee texts', () => {
  it.each([
    ['150', 15000],
    ['12.5', 1250],
    ['12.50', 1250],
    ['0', 0],
    ['0.05', 5],
    ['999999999999.99', 99999999999999],
  ])('%s is %i paise', (text, paise) => {
    expect(rupeesToPaise(text)).toBe(paise);
  });
  it.each(['', '12.555', '-1', '1,000', '1e3', '.5', '1.', '1234567890123'])('%s is refused', (text) => {
    expect(rupeesToPaise(text)).toBeNull();
  });
  it('writes whole rupees without decimals', () => {
    expect([15000, 1250, 5, 0, 100].map(paiseToRupees)).toStrictEqual(['150', '12.50', '0.05', '0', '1']);
  });
});

describe('money as shown', () => {
  it.each([
    [0, '₹0.00'],
    [5, '₹0.05'],
    [99999, '₹999.99'],
    [100000, '₹1,000.00'],
    [190000, '₹1,900.00'],
    [9999999, '₹99,999.99'],
    [10000000, '₹1,00,000.00'],
    [12345678950, '₹12,34,56,789.50'],
    [-250, '-₹2.50'],
    [-190000, '-₹1,900.00'],
  ])('%i paise reads %s', (paise, shown) => {
    expect(money(paise)).toBe(shown);
  });
});
