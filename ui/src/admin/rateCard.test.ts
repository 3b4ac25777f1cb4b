import { describe, expect, it } from 'vitest';
import type { Catalogue } from '../types';
import {
  cellKey,
  changesOf,
  countChanges,
  editorFrom,
  firstProblem,
  newGarmentProblem,
  pendingText,
  removedEarlier,
  type Editor,
} from './rateCard';

const catalogue: Catalogue = {
  garments: [
    { id: 'g-shirt', nameEn: 'Shirt', imageKey: 'shirt-only', billingUnit: 'piece', active: 1 },
    { id: 'g-shoes', nameEn: 'Shoe washing', imageKey: 'shoes', billingUnit: 'pair', active: 1 },
    { id: 'g-odd', nameEn: 'Odd', imageKey: 'g-odd', billingUnit: 'piece', active: 1 },
    { id: 'g-old', nameEn: 'Old coat', imageKey: 'coat', billingUnit: 'piece', active: 0 },
  ],
  services: [
    { id: 'svc-iron', key: 'iron', name: 'Iron', active: 1 },
    { id: 'svc-wash', key: 'wash', name: 'Wash', active: 1 },
    { id: 'svc-gone', key: 'gone', name: 'Gone', active: 0 },
  ],
  rates: [
    { garmentId: 'g-shirt', serviceId: 'svc-iron', priceMinor: 1000, configured: 1, available: 1 },
    { garmentId: 'g-shirt', serviceId: 'svc-wash', priceMinor: 1250, configured: 1, available: 1 },
    { garmentId: 'g-shoes', serviceId: 'svc-wash', priceMinor: 15000, configured: 1, available: 0 },
    { garmentId: 'g-odd', serviceId: 'svc-iron', priceMinor: null, configured: 0, available: 0 },
  ],
};

function edited(change: (editor: Editor) => void): Editor {
  const editor = structuredClone(editorFrom(catalogue));
  change(editor);
  return editor;
}

describe('the editor from the catalogue', () => {
  it('holds the active rows, offered prices as rupee text, and unknown pictures as none', () => {
    const editor = editorFrom(catalogue);
    expect(editor.garments.map((g) => [g.id, g.picture, g.pair])).toStrictEqual([
      ['g-shirt', 'shirt-only', false],
      ['g-shoes', 'shoes', true],
      ['g-odd', '', false],
    ]);
    expect(editor.services.map((s) => s.id)).toStrictEqual(['svc-iron', 'svc-wash']);
    expect(editor.prices).toStrictEqual({ 'g-shirt|svc-iron': '10', 'g-shirt|svc-wash': '12.50' });
    expect(removedEarlier(catalogue)).toStrictEqual(['Old coat', 'Gone']);
  });

  it('an untouched editor has no changes', () => {
    const changes = changesOf(editorFrom(catalogue), catalogue);
    expect(countChanges(changes)).toBe(0);
    expect(pendingText(0)).toBe('No changes');
    expect(pendingText(1)).toBe('1 change not saved');
    expect(pendingText(3)).toBe('3 changes not saved');
  });
});

describe('the changes sent', () => {
  it('sends renames with single spaces, picture changes, removals and changed prices', () => {
    const editor = edited((e) => {
      e.garments[0].name = '  Shirt  ';
      e.garments[1].name = 'Shoe   wash';
      e.garments[2].picture = 'kurta';
      e.services[1].removed = true;
      e.prices[cellKey('g-shirt', 'svc-iron')] = '';
      e.prices[cellKey('g-odd', 'svc-iron')] = ' 7.5 ';
    });
    expect(changesOf(editor, catalogue)).toStrictEqual({
      garments: [
        { id: 'g-shoes', name: 'Shoe wash' },
        { id: 'g-odd', picture: 'kurta' },
      ],
      services: [{ id: 'svc-wash', removed: true }],
      newGarments: [],
      newServices: [],
      prices: [
        { garmentId: 'g-shirt', serviceId: 'svc-iron', priceMinor: null },
        { garmentId: 'g-odd', serviceId: 'svc-iron', priceMinor: 750 },
      ],
    });
  });

  it('choosing no picture sends an empty text; a removed garment sends only its removal', () => {
    const editor = edited((e) => {
      e.garments[0].picture = '';
      e.garments[1].removed = true;
      e.garments[1].name = 'ignored';
    });
    const changes = changesOf(editor, catalogue);
    expect(changes.garments).toStrictEqual([
      { id: 'g-shirt', picture: '' },
      { id: 'g-shoes', removed: true },
    ]);
  });

  it('new rows go by their refs, with prices only where typed; pair cells are never sent', () => {
    const editor = edited((e) => {
      e.garments.push({ id: 'new:1', name: 'Silk  kurta', picture: '', pair: false, removed: false, isNew: true });
      e.garments.push({ id: 'new:2', name: 'Dropped', picture: '', pair: false, removed: true, isNew: true });
      e.services.push({ id: 'new:3', key: '', name: 'Steam', removed: false, isNew: true });
      e.prices[cellKey('new:1', 'new:3')] = '45';
      e.prices[cellKey('g-shoes', 'svc-iron')] = '99';
    });
    const changes = changesOf(editor, catalogue);
    expect(changes.newGarments).toStrictEqual([{ ref: 'new:1', name: 'Silk kurta' }]);
    expect(changes.newServices).toStrictEqual([{ ref: 'new:3', name: 'Steam' }]);
    expect(changes.prices).toStrictEqual([{ garmentId: 'new:1', serviceId: 'new:3', priceMinor: 4500 }]);
  });

  it('a cell that is priced but not offered counts as unpriced', () => {
    const editor = edited((e) => {
      e.prices[cellKey('g-shoes', 'svc-wash')] = '150';
    });
    expect(changesOf(editor, catalogue).prices).toStrictEqual([
      { garmentId: 'g-shoes', serviceId: 'svc-wash', priceMinor: 15000 },
    ]);
  });
});

describe('problems that block saving', () => {
  const cases: [string, (e: Editor) => void, string][] = [
    ['every garment removed', (e) => e.garments.forEach((g) => (g.removed = true)), 'Keep at least one garment.'],
    ['every service removed', (e) => e.services.forEach((s) => (s.removed = true)), 'Keep at least one service.'],
    ['a blank garment name', (e) => (e.garments[1].name = '   '), 'Give every garment a name.'],
    ['a blank service name', (e) => (e.services[0].name = ''), 'Give every service a name.'],
    ['two garments alike', (e) => (e.garments[2].name = 'SHIRT'), 'Two garments are called SHIRT.'],
    ['two services alike', (e) => (e.services[1].name = 'iron'), 'Two services are called iron.'],
    [
      'a malformed price',
      (e) => (e.prices[cellKey('g-odd', 'svc-wash')] = '12.555'),
      'Check the price of Odd for Wash: type it like 150 or 12.50.',
    ],
  ];
  it.each(cases)('%s', (_what, change, message) => {
    expect(firstProblem(edited(change))).toBe(message);
  });

  it('a removed garment with a bad price or a twin name does not block', () => {
    const editor = edited((e) => {
      e.garments[2].name = 'Shirt';
      e.garments[2].removed = true;
      e.prices[cellKey('g-odd', 'svc-wash')] = 'abc';
    });
    expect(firstProblem(editor)).toBeNull();
  });

  it('adding a garment needs a name that is not on the card', () => {
    const editor = editorFrom(catalogue);
    expect(newGarmentProblem(editor, '  ')).toBe('Give the garment a name.');
    expect(newGarmentProblem(editor, 'shirt')).toBe('A garment called shirt already exists.');
    expect(newGarmentProblem(editor, 'Old coat')).toBeNull();
  });
});
