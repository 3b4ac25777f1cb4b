import { describe, expect, it } from 'vitest';
import {
  billNumber,
  dayHeading,
  istTime,
  paymentMethodLabel,
  pickupNotice,
  pickupState,
  planPickup,
  searchQuery,
  settlementKey,
  statusLabel,
  suggestedAmount,
  type PickupForm,
  type PickupLine,
} from './pickup';

// Two lines: 2 shirts at ₹100.00 (one already taken) and 1 saree at ₹200.00; order total ₹270.00
// after a discount.
const lines: PickupLine[] = [
  { itemId: 'i-1', garment: 'Shirt', service: 'Wash', quantity: 2, lineTotalMinor: 10000, pieceCount: 2, handedOverCount: 1 },
  { itemId: 'i-2', garment: 'Saree', service: 'Dry clean', quantity: 1, lineTotalMinor: 20000, pieceCount: 1, handedOverCount: 0 },
];
const form = (patch: Partial<PickupForm>): PickupForm => ({
  method: 'cash',
  amount: '',
  cash: '',
  upi: '',
  splitSaved: false,
  ...patch,
});

describe('suggested amount', () => {
  it.each([
    { ticked: [], balance: 27000, expected: 0 },
    { ticked: ['i-1', 'i-2'], balance: 0, expected: 0 },
    { ticked: ['i-1', 'i-2'], balance: 12345, expected: 12345 },
    // 10000 × 1/2 × 27000 / 30000 = 4500
    { ticked: ['i-1'], balance: 27000, expected: 4500 },
    // capped at the balance
    { ticked: ['i-1'], balance: 3000, expected: 3000 },
    // 20000 × 27000 / 30000 = 18000
    { ticked: ['i-2'], balance: 27000, expected: 18000 },
  ])('ticked $ticked with balance $balance suggests $expected', ({ ticked, balance, expected }) => {
    expect(suggestedAmount(lines, new Set(ticked), 27000, balance)).toBe(expected);
  });

  it('rounds to the nearest paisa', () => {
    const thirds: PickupLine[] = [
      { ...lines[0], handedOverCount: 0, pieceCount: 3, lineTotalMinor: 10000 },
      { ...lines[1] },
    ];
    // 10000 × 3/3 × 10001 / 30000 = 3333.67
    expect(suggestedAmount(thirds, new Set(['i-1']), 10001, 10001)).toBe(3334);
  });
});

describe('checks and button words', () => {
  it.each([
    { ticked: ['i-1'], f: { amount: '12.345' }, error: 'Enter the amount as a number such as 240 or 240.50.', label: 'Hand over 1 piece' },
    { ticked: ['i-1'], f: { amount: '300' }, error: 'The amount cannot be more than the balance of ₹270.00.', label: 'Receive ₹300.00 and hand over 1 piece' },
    { ticked: [], f: { amount: '' }, error: 'Tick what the customer is taking, or enter an amount.', label: 'Hand over' },
    { ticked: ['i-1', 'i-2'], f: { amount: '200' }, error: 'These are the last items: take the whole balance first (₹70.00 more).', label: 'Receive ₹200.00 and hand over 2 pieces' },
    { ticked: ['i-1', 'i-2'], f: { amount: '270' }, error: null, label: 'Receive ₹270.00 and hand over 2 pieces' },
    { ticked: ['i-1'], f: { amount: '0' }, error: null, label: 'Hand over 1 piece' },
    { ticked: [], f: { amount: '40.5' }, error: null, label: 'Receive ₹40.50' },
    { ticked: ['i-1'], f: { method: 'split' as const, cash: 'abc', upi: '10' }, error: 'Enter the amount as a number such as 240 or 240.50.', label: 'Hand over 1 piece' },
    { ticked: ['i-1'], f: { method: 'split' as const, cash: '0', upi: '10' }, error: 'Enter a positive Cash amount and a positive UPI amount.', label: 'Hand over 1 piece' },
    { ticked: [], f: { method: 'split' as const, cash: '200', upi: '100' }, error: 'The combined amount cannot be more than the balance of ₹270.00.', label: 'Receive ₹200.00 Cash + ₹100.00 UPI' },
    { ticked: ['i-1', 'i-2'], f: { method: 'split' as const, cash: '100', upi: '100' }, error: 'These are the last items: take the whole balance first (₹70.00 more).', label: 'Receive ₹100.00 Cash + ₹100.00 UPI and hand over 2 pieces' },
    { ticked: ['i-2'], f: { method: 'split' as const, cash: '100', upi: '50' }, error: null, label: 'Receive ₹100.00 Cash + ₹50.00 UPI and hand over 1 piece' },
    // once the split is saved only the item rules apply
    { ticked: ['i-1'], f: { method: 'split' as const, splitSaved: true, cash: 'x' }, error: null, label: 'Hand over 1 piece' },
    { ticked: [], f: { method: 'split' as const, splitSaved: true }, error: 'Tick what the customer is taking, or enter an amount.', label: 'Hand over' },
  ])('$f with $ticked', ({ ticked, f, error, label }) => {
    const plan = planPickup(lines, new Set(ticked), 27000, form(f));
    expect(plan.error).toBe(error);
    expect(plan.label).toBe(label);
  });

  it('never counts a negative balance', () => {
    expect(planPickup(lines, new Set(['i-1', 'i-2']), -500, form({ amount: '' })).error).toBeNull();
    expect(planPickup(lines, new Set([]), -500, form({ amount: '1' })).error).toBe(
      'The amount cannot be more than the balance of ₹0.00.',
    );
  });
});

describe('the query a search sends', () => {
  it.each([
    // A bill number as the list and the detail show it, copied or typed.
    ['20261227 0002', '202612270002'],
    ['  20261227 0002  ', '202612270002'],
    // Longer serials of a busy day keep every digit.
    ['20261227 12345', '2026122712345'],
    // Every other shape goes as typed, trimmed.
    ['202612270002', '202612270002'],
    ['0002', '0002'],
    ['20261227 002', '20261227 002'],
    ['2026122 0002', '2026122 0002'],
    ['20261227  0002', '20261227  0002'],
    ['20261227 0002 5', '20261227 0002 5'],
    ['Meera 0002', 'Meera 0002'],
    ['98765 43210', '98765 43210'],
    ['2612270003-5', '2612270003-5'],
    [' Sunita Rao ', 'Sunita Rao'],
  ])('%j is sent as %j', (typed, sent) => {
    expect(searchQuery(typed)).toBe(sent);
  });
});

describe('settlement keys', () => {
  it('keeps the key while order, amount and method stay the same', () => {
    let n = 0;
    const next = () => `k-${++n}`;
    const first = settlementKey(null, 'o-1', 100, 'cash', next);
    expect(settlementKey(first, 'o-1', 100, 'cash', next)).toBe(first);
    expect(settlementKey(first, 'o-1', 101, 'cash', next).key).toBe('k-2');
    expect(settlementKey(first, 'o-1', 100, 'upi', next).key).toBe('k-3');
    expect(settlementKey(first, 'o-2', 100, 'cash', next).key).toBe('k-4');
  });
});

describe('texts', () => {
  it('joins the notice parts', () => {
    expect(pickupNotice({ receivedMinor: 15000, handedOver: 3, collected: true })).toBe(
      'Received ₹150.00. 3 pieces handed over. Order collected.',
    );
    expect(pickupNotice({ receivedMinor: 15000, cashMinor: 10000, upiMinor: 5000, handedOver: 1, collected: false })).toBe(
      'Received ₹150.00 (₹100.00 Cash + ₹50.00 UPI). 1 piece handed over.',
    );
    expect(pickupNotice({ receivedMinor: 0, handedOver: 0, collected: true })).toBe('Order collected.');
  });

  it('names the pickup state', () => {
    expect(pickupState({ status: 'cancelled', pieceCount: 2, handedOverCount: 1 })).toBe('Cancelled');
    expect(pickupState({ status: 'collected', pieceCount: 2, handedOverCount: 2 })).toBe('Collected');
    expect(pickupState({ status: 'ready', pieceCount: 2, handedOverCount: 1 })).toBe('Part collected');
    expect(pickupState({ status: 'ready', pieceCount: 2, handedOverCount: 0 })).toBe('Not collected');
  });

  it('splits 12-digit bill numbers and reads times in India time', () => {
    expect(billNumber('202612190012')).toBe('20261219 0012');
    expect(billNumber('A-12')).toBe('A-12');
    expect(istTime('2026-01-05T10:00:00Z')).toBe('05 Jan 2026 03:30 PM');
    expect(istTime('2026-01-05 18:30:00')).toBe('06 Jan 2026 12:00 AM');
    const now = Date.parse('2026-01-31T10:00:00Z');
    expect(dayHeading('2026-01-30T18:30:00Z', now)).toBe('Today');
    expect(dayHeading('2026-01-30T18:29:59Z', now)).toBe('Yesterday');
    expect(dayHeading('2026-01-28T05:00:00Z', now)).toBe('2026-01-28');
  });
});

describe('stored words in words', () => {
  it.each([
    ['received', 'Received'],
    ['quality_check', 'Quality check'],
    ['ready', 'Ready'],
    ['collected', 'Collected'],
    ['cancelled', 'Cancelled'],
    ['on_hold', 'on_hold'],
  ])('the stage %s reads %s', (status, shown) => {
    expect(statusLabel(status)).toBe(shown);
  });

  it.each([
    ['cash', 'Cash'],
    ['upi', 'UPI'],
    ['card', 'Card'],
    ['bank_transfer', 'Bank transfer'],
    ['credit', 'Credit'],
    ['other', 'Other'],
    ['cheque', 'cheque'],
  ])('the payment method %s reads %s', (method, shown) => {
    expect(paymentMethodLabel(method)).toBe(shown);
  });
});
