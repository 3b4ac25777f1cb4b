// The bill editing rules: what the form starts from, when items are locked, which check speaks
// first, and exactly what the quote and the edit send.
import { describe, expect, it } from 'vitest';
import type { GarmentRow, RateRow, ServiceRow } from '../orders/types';
import {
  addLine,
  editCheck,
  editFormFrom,
  editOrderInput,
  editQuoteInput,
  itemsLocked,
  lineChoices,
  reasonValid,
  settlement,
  type EditForm,
} from './billEdit';
import { savedOrder as order } from './testOrders';

const valid = (): EditForm => ({ ...editFormFrom(order()), reason: 'Wrong price' });

describe('the edit form', () => {
  it('starts from the saved bill: charged prices in rupees, the manual discount, no reason', () => {
    expect(editFormFrom(order({ manualDiscountMinor: 5050 }))).toEqual({
      name: 'Asha',
      phone: '9876543210',
      lines: [
        { garmentId: 'g-shirt', serviceId: 's-wash', label: 'Shirt · Wash', quantity: '2', price: '60.25' },
        { garmentId: 'g-saree', serviceId: 's-dry', label: 'Saree · Dry clean', quantity: '1', price: '200' },
      ],
      discount: '50.50',
      reason: '',
    });
    expect(editFormFrom(order()).discount).toBe('');
  });

  it.each([
    ['nothing checked', {}, false],
    ['a piece checked at packing', { packingMatched: true }, true],
    ['a piece handed over', { collectionMatched: true }, true],
  ])('locks items and quantities with %s', (_, flags, locked) => {
    const pieces = order().pieces.map((piece, i) => (i === 2 ? { ...piece, ...flags } : piece));
    expect(itemsLocked(order({ pieces }))).toBe(locked);
  });
});

describe('the checks, first failure only', () => {
  const line = (i: number, patch: object) => (form: EditForm): EditForm => ({
    ...form,
    lines: form.lines.map((l, j) => (j === i ? { ...l, ...patch } : l)),
  });
  const name = (value: string) => (form: EditForm) => ({ ...form, name: value });
  const discount = (value: string) => (form: EditForm) => ({ ...form, discount: value });
  const all = (...changes: ((form: EditForm) => EditForm)[]) => (form: EditForm) =>
    changes.reduce((current, change) => change(current), form);

  it.each<[string, (form: EditForm) => EditForm, string | null]>([
    ['the saved bill', (f) => f, null],
    ['a blank name', name('   '), 'Enter the customer name.'],
    ['a blank name before a bad discount', all(name(''), discount('5o')), 'Enter the customer name.'],
    ['a discount with three decimals', discount('50.505'), 'Enter the extra discount in rupees, for example 50 or 50.50.'],
    ['a negative discount', discount('-5'), 'Enter the extra discount in rupees, for example 50 or 50.50.'],
    ['a blank discount', discount('  '), null],
    ['a bad discount before a bad quantity', all(discount('x'), line(0, { quantity: '0' })), 'Enter the extra discount in rupees, for example 50 or 50.50.'],
    ['quantity 0', line(0, { quantity: '0' }), 'Quantity for Shirt · Wash must be a whole number from 1 to 200.'],
    ['quantity 201', line(1, { quantity: '201' }), 'Quantity for Saree · Dry clean must be a whole number from 1 to 200.'],
    ['quantity 200', line(1, { quantity: '200' }), null],
    ['a fractional quantity', line(0, { quantity: '1.5' }), 'Quantity for Shirt · Wash must be a whole number from 1 to 200.'],
    ['an empty quantity', line(0, { quantity: '' }), 'Quantity for Shirt · Wash must be a whole number from 1 to 200.'],
    ['a bad quantity on a later line before a bad price on an earlier one', all(line(0, { price: '' }), line(1, { quantity: '0' })), 'Quantity for Saree · Dry clean must be a whole number from 1 to 200.'],
    ['an empty price', line(1, { price: '' }), 'Enter a price for Saree · Dry clean.'],
    ['a price in words', line(0, { price: 'sixty' }), 'Enter a price for Shirt · Wash.'],
    ['a price of 0', line(0, { price: '0' }), null],
  ])('%s', (_, change, expected) => {
    expect(editCheck(change(valid()))).toBe(expected);
  });

  it.each([
    ['ab', false],
    ['  ab  ', false],
    ['abc', true],
    ['x'.repeat(200), true],
    ['x'.repeat(201), false],
    ['दाम', true],
  ])('a reason of %j is accepted: %s', (reason, accepted) => {
    expect(reasonValid(reason)).toBe(accepted);
  });
});

describe('what the edit sends', () => {
  it('prices every line at its own price, with the trimmed customer and 0 for no discount', () => {
    const form = { ...valid(), name: '  Asha Rao ', phone: ' 98765 43210 ' };
    form.lines[0] = { ...form.lines[0], quantity: ' 3 ', price: '55.5' };
    expect(editQuoteInput(form)).toEqual({
      customer: { name: 'Asha Rao', phone: '98765 43210' },
      items: [
        { garmentId: 'g-shirt', serviceId: 's-wash', quantity: 3, unitPriceOverrideMinor: 5550 },
        { garmentId: 'g-saree', serviceId: 's-dry', quantity: 1, unitPriceOverrideMinor: 20000 },
      ],
      manualDiscountMinor: 0,
    });
  });

  it('saves the same fields with the trimmed reason and the total that was shown', () => {
    const form = { ...valid(), discount: '20', reason: '  Customer asked for a discount  ' };
    expect(editOrderInput(form, 30050)).toEqual({
      ...editQuoteInput(form),
      manualDiscountMinor: 2000,
      reason: 'Customer asked for a discount',
      reviewedTotalMinor: 30050,
    });
  });
});

describe('adding lines', () => {
  const garments = [
    { id: 'g-shirt', key: 'shirt', nameEn: 'Shirt', nameMr: '', imageKey: 'shirt', billingUnit: 'piece', active: 1 },
    { id: 'g-old', key: 'old', nameEn: 'Old coat', nameMr: '', imageKey: 'coat', billingUnit: 'piece', active: 0 },
  ] as GarmentRow[];
  const services = [
    { id: 's-wash', key: 'wash', name: 'Wash', active: 1 },
    { id: 's-iron', key: 'iron', name: 'Iron', active: 1 },
    { id: 's-dry', key: 'dry_clean', name: 'Dry clean', active: 1 },
    { id: 's-gone', key: 'gone', name: 'Starch', active: 0 },
  ] as ServiceRow[];
  const rate = (garmentId: string, serviceId: string, patch: Partial<RateRow> = {}): RateRow => ({
    garmentId,
    serviceId,
    priceMinor: 4000,
    configured: 1,
    available: 1,
    ...patch,
  });

  it('offers only pairs with a configured, available price', () => {
    const rates = [
      rate('g-shirt', 's-wash'),
      rate('g-shirt', 's-iron', { available: 0 }),
      rate('g-shirt', 's-dry', { configured: 0 }),
      rate('g-shirt', 's-gone'),
      rate('g-old', 's-wash'),
    ];
    expect(lineChoices(garments, services, rates)).toEqual([
      { garmentId: 'g-shirt', serviceId: 's-wash', label: 'Shirt · Wash', priceMinor: 4000 },
    ]);
    expect(lineChoices(garments, services, [rate('g-shirt', 's-wash', { priceMinor: null })])).toEqual([]);
  });

  it('adds a new pair at its rate card price, and one more piece to a pair already billed', () => {
    const wash = { garmentId: 'g-shirt', serviceId: 's-wash', label: 'Shirt · Wash', priceMinor: 4000 };
    const iron = { garmentId: 'g-shirt', serviceId: 's-iron', label: 'Shirt · Iron', priceMinor: 1250 };
    const added = addLine(addLine(valid(), wash), iron);
    expect(added.lines.map((line) => [line.label, line.quantity, line.price])).toEqual([
      ['Shirt · Wash', '3', '60.25'],
      ['Saree · Dry clean', '1', '200'],
      ['Shirt · Iron', '1', '12.50'],
    ]);
  });
});

describe('the new total against what was paid', () => {
  it.each([
    [30000, 10000, { kind: 'balance', minor: 20000 }],
    [30000, 30000, { kind: 'balance', minor: 0 }],
    [25000, 30000, { kind: 'giveBack', minor: 5000 }],
  ])('total %i with %i paid', (total, paid, expected) => {
    expect(settlement(total, paid)).toEqual(expected);
  });
});
