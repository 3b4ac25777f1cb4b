import { describe, expect, it } from 'vitest';
import {
  addPiece,
  chooseCustomer,
  lookupQuery,
  newDraft,
  orderInput,
  parseRupees,
  printPreferences,
  quickDiscountMinor,
  saveFailureText,
  saveInput,
  setCustomerField,
  setDiscountText,
  setPrice,
  setQuantity,
  setTagged,
  willPrint,
  type Draft,
} from './draft';
import type { Quote, ServiceRow } from './types';

const wash: ServiceRow = { id: 'svc-wash', key: 'wash', name: 'Wash', active: 1 };
const iron: ServiceRow = { id: 'svc-iron', key: 'iron', name: 'Iron', active: 1 };

function quote(patch: Partial<Quote> = {}): Quote {
  return {
    lines: [],
    subtotalMinor: 10000,
    discountPercentBp: 0,
    discountMinor: 0,
    manualDiscountMinor: 0,
    totalMinor: 10000,
    pieceCount: 1,
    promisedAt: '2026-12-21T11:30:00.000Z',
    catalogueVersion: '2',
    ...patch,
  };
}

function withLines(): Draft {
  let draft = { ...newDraft(), name: 'Asha', phone: '98765 43210' };
  draft = addPiece(draft, 'g-shirt', wash);
  draft = addPiece(draft, 'g-shirt', wash);
  draft = addPiece(draft, 'g-saree', iron);
  return draft;
}

describe('the request a draft makes', () => {
  it('sends only what was given: no id, address, override or zero discount', () => {
    const draft = { ...withLines(), address: '   ' };
    expect(orderInput(draft)).toStrictEqual({
      customer: { name: 'Asha', phone: '98765 43210' },
      items: [
        { garmentId: 'g-shirt', serviceId: 'svc-wash', quantity: 2 },
        { garmentId: 'g-saree', serviceId: 'svc-iron', quantity: 1 },
      ],
    });
    const chosen = {
      ...setPrice(draft, 'g-saree', 'svc-iron', 2200, 2500),
      customerId: 'c-1',
      address: '  Flat 2, MG Road ',
      discountText: '50.5',
    };
    expect(orderInput(chosen)).toStrictEqual({
      customer: { name: 'Asha', phone: '98765 43210', customerId: 'c-1', address: 'Flat 2, MG Road' },
      items: [
        { garmentId: 'g-shirt', serviceId: 'svc-wash', quantity: 2 },
        { garmentId: 'g-saree', serviceId: 'svc-iron', quantity: 1, unitPriceOverrideMinor: 2200 },
      ],
      manualDiscountMinor: 5050,
    });
    expect(orderInput({ ...draft, discountText: '0' }).manualDiscountMinor).toBeUndefined();
  });

  it('a price equal to the rate card removes the override; quantity 0 removes the line and its choices', () => {
    let draft = setPrice(withLines(), 'g-shirt', 'svc-wash', 1200, 1500);
    draft = setTagged(draft, 'g-shirt', 'svc-wash', false);
    expect(draft.lines[0]).toMatchObject({ overrideMinor: 1200, tagged: false });
    expect(setPrice(draft, 'g-shirt', 'svc-wash', 1500, 1500).lines[0].overrideMinor).toBeUndefined();
    draft = setQuantity(draft, 'g-shirt', 'svc-wash', 0);
    expect(draft.lines.map((line) => line.garmentId)).toStrictEqual(['g-saree']);
    draft = addPiece(draft, 'g-shirt', wash);
    expect(draft.lines[1]).toStrictEqual({
      garmentId: 'g-shirt',
      serviceId: 'svc-wash',
      serviceKey: 'wash',
      quantity: 1,
    });
  });

  it('parses rupee amounts of up to 12 digits and 2 decimals', () => {
    const cases: [string, number | null][] = [
      ['50', 5000],
      ['50.5', 5050],
      ['50.50', 5050],
      [' 0.05 ', 5],
      ['999999999999.99', 99999999999999],
      ['1000000000000', null],
      ['50.505', null],
      ['-5', null],
      ['5,0', null],
      ['', null],
      ['.5', null],
      ['1e3', null],
    ];
    for (const [text, paise] of cases) expect(parseRupees(text), text).toBe(paise);
  });
});

describe('print choices', () => {
  it('are left out when the bill prints and every line keeps its default tags', () => {
    expect(printPreferences(withLines())).toBeUndefined();
    // Choosing the default again keeps no choice.
    const back = setTagged(setTagged(withLines(), 'g-shirt', 'svc-wash', false), 'g-shirt', 'svc-wash', true);
    expect(printPreferences(back)).toBeUndefined();
    expect(saveInput(withLines(), quote())).not.toHaveProperty('printPreferences');
  });

  it('send only the lines that differ from the default, ordered by garment and service id', () => {
    let draft = addPiece(withLines(), 'g-coat', wash);
    draft = setTagged(draft, 'g-shirt', 'svc-wash', false);
    draft = setTagged(draft, 'g-saree', 'svc-iron', true);
    draft = setTagged(draft, 'g-coat', 'svc-wash', false);
    expect(printPreferences(draft)).toStrictEqual({
      printBill: true,
      tags: [
        { garmentId: 'g-coat', serviceId: 'svc-wash', tagged: false },
        { garmentId: 'g-saree', serviceId: 'svc-iron', tagged: true },
        { garmentId: 'g-shirt', serviceId: 'svc-wash', tagged: false },
      ],
    });
  });

  it('a bill that is not printed is always sent, and the save button names what prints', () => {
    const draft = { ...withLines(), printBill: false };
    expect(printPreferences(draft)).toStrictEqual({ printBill: false, tags: [] });
    expect(willPrint(draft)).toBe(true); // the shirts get tags
    const nothing = setTagged(draft, 'g-shirt', 'svc-wash', false);
    expect(willPrint(nothing)).toBe(false);
  });
});

describe('the submission key', () => {
  it('changes with the discount only until a save was attempted', () => {
    const draft = withLines();
    const changed = setDiscountText(draft, '50');
    expect(changed.key).not.toBe(draft.key);
    expect(setDiscountText(changed, '50').key).toBe(changed.key);
    const attempted = { ...changed, saveAttempted: true };
    expect(setDiscountText(attempted, '60').key).toBe(attempted.key);
  });

  it('stays through other changes and is a version-4 UUID', () => {
    const draft = withLines();
    const changed = setTagged(setQuantity(draft, 'g-shirt', 'svc-wash', 5), 'g-saree', 'svc-iron', true);
    expect(changed.key).toBe(draft.key);
    expect(draft.key).toMatch(/^[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$/);
    expect(newDraft().key).not.toBe(draft.key);
  });
});

describe('quick discounts', () => {
  it('take the rounded share of the subtotal, at most what the automatic discount leaves', () => {
    const cases: [Partial<Quote>, number, number][] = [
      [{ subtotalMinor: 10000 }, 10, 1000],
      [{ subtotalMinor: 999 }, 5, 50], // (4995 + 50) / 100 = 50.45
      [{ subtotalMinor: 990 }, 5, 50], // 4950 + 50 = 5000 exactly
      [{ subtotalMinor: 989 }, 5, 49],
      [{ subtotalMinor: 10000, discountMinor: 9500 }, 20, 500],
      [{ subtotalMinor: 10000, discountMinor: 9500, manualDiscountMinor: 1000 }, 20, 1500],
      [{ subtotalMinor: 0 }, 20, 0],
    ];
    for (const [patch, percent, expected] of cases) {
      expect(quickDiscountMinor(quote(patch), percent), JSON.stringify(patch)).toBe(expected);
    }
  });
});

describe('customer and failures', () => {
  it('typing over a chosen customer lets go of its id and address', () => {
    const chosen = { ...withLines(), customerId: 'c-1', address: 'MG Road' };
    expect(setCustomerField(chosen, 'phone', '98765 43211')).toMatchObject({ customerId: null, address: '' });
    const typed = { ...withLines(), address: 'Typed' };
    expect(setCustomerField(typed, 'name', 'Asha P').address).toBe('Typed');
  });

  it.each([
    ['the number once it has three characters', 'Asha', ' 987 ', '987'],
    ['the name while the number is shorter', '  Asha Patil ', '98', 'Asha Patil'],
    ['the name of two characters', 'Al', '', 'Al'],
    ['nothing for one letter and two digits', 'A', '98', null],
    ['nothing for blanks only', '   ', '     ', null],
    ['the number counted by characters, not bytes', '', '९८७', '९८७'],
    ['the name of two Devanagari letters', 'आश', '', 'आश'],
  ])('the customer lookup searches %s', (_case, name, phone, expected) => {
    expect(lookupQuery({ ...newDraft(), name, phone })).toBe(expected);
  });

  it('looks nothing up while a saved customer is chosen, and again once it is typed over', () => {
    const chosen = chooseCustomer(newDraft(), { id: 'c-1', name: 'Asha', phone: '9876543210', address: 'MG Road' });
    expect(chosen).toMatchObject({ customerId: 'c-1', name: 'Asha', phone: '9876543210', address: 'MG Road', savedAddress: true });
    expect(lookupQuery(chosen)).toBeNull();
    const typed = setCustomerField(chosen, 'name', 'Asha P');
    expect(typed).toMatchObject({ customerId: null, address: '', savedAddress: false });
    expect(lookupQuery(typed)).toBe('9876543210');
  });

  it('a chosen customer without a saved address leaves the address to be typed', () => {
    for (const address of [null, '', '   ']) {
      const chosen = chooseCustomer(newDraft(), { id: 'c-2', name: 'Ravi', phone: '9000000001', address });
      expect(chosen.savedAddress).toBe(false);
      expect(orderInput({ ...chosen, address: ' Lane 4 ' }).customer).toStrictEqual({
        name: 'Ravi',
        phone: '9000000001',
        customerId: 'c-2',
        address: 'Lane 4',
      });
    }
  });

  it('words the three kinds of save failure', () => {
    expect(saveFailureText('This submission key was already used for a different order draft.')).toBe(
      'This order may already be saved. Check Orders / Pickup for the bill before saving again.',
    );
    const drifted = 'Rates or the promised time changed. Review the refreshed quote before saving.';
    expect(saveFailureText(drifted)).toBe(drifted);
    expect(saveFailureText('Enter a 10-digit mobile number.')).toBe(
      'Order save did not complete: Enter a 10-digit mobile number. The same request key will be retained if you retry.',
    );
    expect(saveFailureText('Local counter database error: disk I/O error')).toBe(
      'Order save did not complete: Local counter database error: disk I/O error. The same request key will be ' +
        'retained if you retry.',
    );
  });
});
