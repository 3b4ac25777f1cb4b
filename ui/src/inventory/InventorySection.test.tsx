import { afterEach, beforeEach, describe, expect, it } from 'vitest';
import { admin, bootstrapWith, ravi } from '../testing/accounts';
import { FakeChannel, removeChannel } from '../testing/fakeChannel';
import { all, click, find, flush, get, renderPage, submit, text, type, unmountPage } from '../testing/dom';
import type { Account } from '../types';
import type { InventoryRow } from './InventorySection';

const bootstrap = bootstrapWith([admin, ravi]);
let channel: FakeChannel;
let items: InventoryRow[];

const soap: InventoryRow = {
  id: 'i-1',
  name: 'Soap',
  unit: 'kg',
  currentQuantity: 2.5,
  minimumQuantity: 3,
  purchaseCostMinor: null,
  notes: null,
  updatedAt: '2026-03-01T00:00:00Z',
  lowStock: true,
};
const starch: InventoryRow = { ...soap, id: 'i-2', name: 'Starch', lowStock: false, currentQuantity: 10 };

beforeEach(() => {
  channel = new FakeChannel().install();
  items = [soap, starch];
  channel.handlers.counter_list_inventory = () => items;
  channel.handlers.counter_adjust_inventory = () => soap;
  channel.handlers.counter_create_inventory_item = () => soap;
});
afterEach(async () => {
  unmountPage();
  removeChannel();
  // Preact's effect scheduler falls back to a 35 ms timer; let it fire before the test document goes.
  await new Promise((done) => setTimeout(done, 50));
});

async function open(account: Account = admin) {
  channel.handlers.counter_bootstrap = () => bootstrap({ authenticated: true, account });
  await renderPage();
  await click(get('nav-inventory'));
  await flush();
}

function sent(name: string) {
  return channel.commands().filter(([command]) => command === name).map(([, args]) => args);
}

async function chooseMove(value: string) {
  const select = get('move-kind') as HTMLSelectElement;
  select.value = value;
  select.dispatchEvent(new Event('change', { bubbles: true }));
  await flush();
}

describe('the item list', () => {
  it('counts and flags the items low on stock', async () => {
    await open();
    expect(text('inventory-low-count')).toBe('1 low on stock');
    expect(all('item-low')).toHaveLength(1);
    expect(text('item-row-quantity')).toBe('2.5 kg');
  });

  it('shows the cost per unit as every screen shows money, and nothing without one', async () => {
    items = [{ ...soap, purchaseCostMinor: 125050 }, { ...starch, purchaseCostMinor: 15000 }, { ...starch, id: 'i-3' }];
    await open();
    expect(all('item-row-cost').map((cell) => cell.textContent)).toStrictEqual(['₹1,250.50', '₹150.00', '']);
  });
});

describe('adding an item', () => {
  it('sends the opening stock and cost only when above zero', async () => {
    await open();
    await type('item-name', ' Hangers ');
    await type('item-unit', ' pcs ');
    await type('item-opening', '0');
    await type('item-cost', '');
    await submit('item-form');
    expect(sent('counter_create_inventory_item')).toStrictEqual([
      { input: { name: 'Hangers', unit: 'pcs', minimumQuantity: 0 } },
    ]);
    expect(text('alert-notice')).toBe('Item added.');
  });

  it('sends every given number', async () => {
    await open();
    await type('item-name', 'Bleach');
    await type('item-unit', 'l');
    await type('item-minimum', '1.5');
    await type('item-opening', '12.125');
    await type('item-cost', '120.5');
    await type('item-notes', ' blue can ');
    await submit('item-form');
    expect(sent('counter_create_inventory_item')).toStrictEqual([
      {
        input: {
          name: 'Bleach',
          unit: 'l',
          minimumQuantity: 1.5,
          openingQuantity: 12.125,
          purchaseCostMinor: 12050,
          notes: 'blue can',
        },
      },
    ]);
  });

  it.each([
    { field: 'item-minimum', value: '1.2345', message: 'Enter a quantity above zero with at most three decimals, like 2 or 0.5.' },
    { field: 'item-opening', value: 'ten', message: 'Enter a quantity above zero with at most three decimals, like 2 or 0.5.' },
    { field: 'item-cost', value: '12.5.0', message: 'Enter the cost as an amount like 120 or 120.50.' },
  ])('$field $value stops before any call', async ({ field, value, message }) => {
    await open();
    await type('item-name', 'Bleach');
    await type('item-unit', 'l');
    await type(field, value);
    await submit('item-form');
    expect(text('alert-error')).toBe(message);
    expect(sent('counter_create_inventory_item')).toStrictEqual([]);
  });
});

describe('moving stock', () => {
  it.each([
    { move: 'in', type: 'stock_in', change: 2, reason: 'Stock received' },
    { move: 'out', type: 'stock_out', change: -2, reason: 'Used in the shop' },
    { move: 'add', type: 'adjustment', change: 2, reason: 'Count correction' },
    { move: 'remove', type: 'adjustment', change: -2, reason: 'Count correction' },
  ])('$move sends $type with sign and default reason', async ({ move, type: kind, change, reason }) => {
    await open(ravi);
    await click(get('item-move'));
    await chooseMove(move);
    expect((get('move-reason') as HTMLInputElement).value).toBe(reason);
    await type('move-quantity', ' 2 ');
    await submit('move-form');
    expect(sent('counter_adjust_inventory')).toStrictEqual([
      { input: { itemId: 'i-1', transactionType: kind, changeQuantity: change, reason } },
    ]);
    expect(text('alert-notice')).toBe('Stock updated.');
    expect(find('move-form')).toBeNull();
  });

  it('a typed reason stays when the move changes, and is sent trimmed', async () => {
    await open();
    await click(get('item-move'));
    await type('move-reason', '  spilled  ');
    await chooseMove('out');
    expect((get('move-reason') as HTMLInputElement).value).toBe('  spilled  ');
    await type('move-quantity', '0.25');
    await submit('move-form');
    expect(sent('counter_adjust_inventory')).toStrictEqual([
      { input: { itemId: 'i-1', transactionType: 'stock_out', changeQuantity: -0.25, reason: 'spilled' } },
    ]);
  });

  it.each(['0', '', '0.0005', '-1'])('a quantity of %j stops before any call', async (quantity) => {
    await open();
    await click(get('item-move'));
    await type('move-quantity', quantity);
    await submit('move-form');
    expect(text('alert-error')).toBe(
      'Enter a quantity above zero with at most three decimals, like 2 or 0.5.',
    );
    expect(sent('counter_adjust_inventory')).toStrictEqual([]);
  });
});

describe('deleting an item', () => {
  it('is for administrators', async () => {
    await open(ravi);
    expect(find('item-delete')).toBeNull();
    unmountPage();
    await open();
    channel.handlers.counter_delete_inventory_item = () => null;
    await click(get('item-delete'));
    expect(text('delete-question')).toBe('Delete Soap? This is recorded in the audit trail.');
    await type('delete-reason', 'used up');
    await submit('delete-confirm');
    expect(sent('counter_delete_inventory_item')).toStrictEqual([{ itemId: 'i-1', reason: 'used up' }]);
    expect(text('alert-notice')).toBe('Item deleted.');
  });
});
