// Orders / Pickup: the query a typed search sends, and an order moved to the trash leaving the rows
// at once, before the search that follows has answered.

import { afterEach, beforeEach, describe, expect, it } from 'vitest';
import { act } from 'preact/test-utils';
import { admin, bootstrapWith } from '../testing/accounts';
import { click, find, flush, get, renderSection, type, unmountPage } from '../testing/dom';
import { deferred, FakeChannel, removeChannel } from '../testing/fakeChannel';
import { kSearchDelayMs } from './OrdersScreen';
import { savedOrder } from './testOrders';
import type { OrderSummary, TrashRequest } from './types';

const bootstrap = bootstrapWith([admin]);

function row(id: string, orderNumber: string): OrderSummary {
  return {
    id,
    orderNumber,
    customerName: 'Sunita',
    customerPhone: '9876500002',
    status: 'ready',
    receivedAt: '2026-12-27T05:00:00Z',
    promisedAt: null,
    totalMinor: 190000,
    paidMinor: 0,
    balanceMinor: 190000,
    pieceCount: 2,
    paymentStatus: 'unpaid',
    overdue: false,
    untaggedCount: 0,
    matchReason: 'Bill number',
    itemsText: '2 Shirt',
    handedOverCount: 0,
  };
}

let channel: FakeChannel;
let requests: TrashRequest[];

beforeEach(() => {
  requests = [];
  channel = new FakeChannel().install();
  channel.handlers = {
    counter_bootstrap: () => bootstrap({ authenticated: true, account: admin }),
    counter_get_catalogue: () => ({ garments: [], services: [], rates: [] }),
    counter_list_print_jobs: () => [],
    counter_order_queue_counts: () => ({ open: 2, collected: 0, all: 2 }),
    counter_list_trash_requests: () => requests,
    counter_search_orders: () => [row('o-1', '202612270001'), row('o-2', '202612270002')],
    counter_get_order: () => savedOrder({ orderId: 'o-2', orderNumber: '202612270002' }),
    counter_trash_order: () => null,
  };
});
afterEach(async () => {
  await flush();
  unmountPage();
  removeChannel();
  await new Promise((done) => setTimeout(done, 120));
});

function searches() {
  return channel.commands().filter(([name]) => name === 'counter_search_orders').map(([, args]) => args);
}

async function waitForSearch() {
  await act(() => new Promise((done) => setTimeout(done, kSearchDelayMs + 20)));
  await flush();
}

describe('a typed search', () => {
  it('sends a bill number typed as shown without its space, and the list shows it so again', async () => {
    await renderSection('orders');
    await type('order-search', ' 20261227 0002 ');
    await waitForSearch();
    expect(searches().at(-1)).toStrictEqual({ query: '202612270002', offset: 0, limit: 50, filter: 'all' });
    expect(get('open-o-2').textContent).toBe('20261227 0002');

    await type('order-search', 'Sunita 0002');
    await waitForSearch();
    expect(searches().at(-1)).toMatchObject({ query: 'Sunita 0002' });
  });
});

describe('an order moved to the trash', () => {
  // The search after the trash never answers here, so only the screen itself can take the row away.
  function searchHangsAfterTrash() {
    const pending = deferred<OrderSummary[]>();
    const listed = channel.handlers.counter_search_orders;
    let trashed = false;
    channel.handlers.counter_trash_order = () => {
      trashed = true;
      return null;
    };
    channel.handlers.counter_search_orders = (args) => (trashed ? pending.promise : listed(args));
  }

  it('from its detail leaves the searched list at once, with its trash button', async () => {
    await renderSection('orders');
    await type('order-search', '2026122700');
    await waitForSearch();
    searchHangsAfterTrash();
    await click(get('open-o-2'));
    await click(get('trash-o-2'));
    await click(get('trash-confirm-o-2'));
    await flush();
    expect(find('order-detail')).toBeNull();
    expect(find('order-row-o-2')).toBeNull();
    expect(find('trash-o-2')).toBeNull();
    expect(find('order-row-o-1')).not.toBeNull();
    expect(get('alert-notice').textContent).toBe('Order 202612270002 moved to the trash.');
  });

  it('from its row, or from the owner\'s trash requests, leaves the list at once', async () => {
    requests = [
      { orderId: 'o-1', orderNumber: '202612270001', customerName: 'Sunita', totalMinor: 190000, reason: 'Duplicate bill', requestedAt: '2026-12-27T06:00:00Z', requestedBy: 'Ravi Patil' },
    ];
    await renderSection('orders');
    searchHangsAfterTrash();
    await click(get('trash-o-2'));
    await click(get('trash-confirm-o-2'));
    expect(find('order-row-o-2')).toBeNull();
    expect(find('order-row-o-1')).not.toBeNull();

    const move = [...get('trash-request-row-o-1').querySelectorAll('button')].find(
      (button) => button.textContent === 'Move to trash',
    )!;
    await click(move);
    expect(find('order-row-o-1')).toBeNull();
  });
});
