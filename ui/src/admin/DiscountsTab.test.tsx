import { act } from 'preact/test-utils';
import { afterEach, beforeEach, describe, expect, it } from 'vitest';
import { admin, bootstrapWith } from '../testing/accounts';
import { FakeChannel, removeChannel } from '../testing/fakeChannel';
import { all, click, find, flush, get, renderPage, submit, text, type, unmountPage } from '../testing/dom';
import type { DiscountRule } from './discounts';

let channel: FakeChannel;
let rules: DiscountRule[];

beforeEach(() => {
  channel = new FakeChannel().install();
  rules = [
    {
      id: 'r-1',
      scope: 'customer',
      customerId: 'c-1',
      customerName: 'Anil',
      customerPhone: '9876543210',
      percentBp: 1250,
      label: 'Regular',
      active: true,
    },
  ];
  channel.handlers.counter_bootstrap = () =>
    bootstrapWith([admin])({ authenticated: true, account: admin });
  channel.handlers.counter_get_catalogue = () => ({ garments: [], services: [], rates: [] });
  channel.handlers.counter_list_discounts = () => rules;
  channel.handlers.counter_set_discount = () => null;
});
afterEach(() => {
  unmountPage();
  removeChannel();
});

async function open() {
  const shell = await renderPage();
  await act(() => shell.navigate('admin'));
  await click(get('admin-tab-discounts'));
  await flush();
}

const sets = () => channel.commands().filter(([name]) => name === 'counter_set_discount');

describe('discounts', () => {
  it('sends the shop-wide percent as basis points', async () => {
    await open();
    expect((get('discount-shop-active') as HTMLInputElement).checked).toBe(true);
    await type('discount-shop-percent', '12.5');
    await type('discount-shop-label', 'Festival');
    await submit('discount-shop-form');
    expect(sets()).toStrictEqual([
      ['counter_set_discount', { customerId: null, percentBp: 1250, active: true, label: 'Festival' }],
    ]);
    expect(text('alert-notice')).toBe('Discount saved. It applies automatically to new orders.');
  });

  it('an active discount above 50 % waits for the acknowledgement; an inactive one does not', async () => {
    await open();
    await type('discount-shop-percent', '50.01');
    expect((get('discount-shop-save') as HTMLButtonElement).disabled).toBe(true);
    await submit('discount-shop-form');
    expect(sets()).toStrictEqual([]);
    await click(get('discount-shop-acknowledge'));
    await submit('discount-shop-form');
    expect(sets()).toHaveLength(1);
    await click(get('discount-shop-active'));
    expect(find('discount-shop-acknowledge')).toBeNull();
    expect((get('discount-shop-save') as HTMLButtonElement).disabled).toBe(false);
  });

  it('a malformed percent stops before any call', async () => {
    await open();
    await type('discount-shop-percent', '100.5');
    await submit('discount-shop-form');
    expect(text('alert-error')).toBe('Enter a percentage from 0 to 100 with at most two decimals.');
    expect(sets()).toStrictEqual([]);
  });

  it('turns a customer rule off with its percent and label', async () => {
    await open();
    expect(all('discount-row')).toHaveLength(1);
    expect(text('discount-row-percent')).toBe('12.5%');
    await click(get('discount-row-toggle'));
    expect(sets()).toStrictEqual([
      ['counter_set_discount', { customerId: 'c-1', percentBp: 1250, active: false, label: 'Regular' }],
    ]);
  });
  it('finds a customer after three characters, saves the rule switched on, then empties the form', async () => {
    channel.handlers.counter_search_customers = () => [{ id: 'c-2', name: 'Meera Shah', phone: '9876500000' }];
    await open();
    await type('discount-customer-search', 'Me');
    await act(() => new Promise((done) => setTimeout(done, 300)));
    await flush();
    expect(channel.names()).not.toContain('counter_search_customers');
    await type('discount-customer-search', ' Mee ');
    await act(() => new Promise((done) => setTimeout(done, 300)));
    await flush();
    expect(channel.commands().filter(([name]) => name === 'counter_search_customers')).toStrictEqual([
      ['counter_search_customers', { query: 'Mee' }],
    ]);
    await click(get('discount-customer-match'));
    expect(text('discount-customer-chosen')).toContain('Meera Shah');
    await type('discount-customer-percent', '5');
    await type('discount-customer-label', 'Neighbour');
    await submit('discount-customer-form');
    expect(sets()).toStrictEqual([
      ['counter_set_discount', { customerId: 'c-2', percentBp: 500, active: true, label: 'Neighbour' }],
    ]);
    expect(find('discount-customer-chosen')).toBeNull();
    expect((get('discount-customer-percent') as HTMLInputElement).value).toBe('');
  });
});
