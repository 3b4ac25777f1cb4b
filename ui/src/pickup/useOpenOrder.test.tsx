// Opening an order from every screen that lists orders: what is read, what a gone order says,
// which answer is shown when two cross, where back returns, and where the customer link goes.

import { afterEach, beforeEach, describe, expect, it } from 'vitest';
import { act } from 'preact/test-utils';
import type { CustomerDetail, CustomerRow, OrderSummary } from '../customers/types';
import type { DashboardOverview, SalesOrderRow, SalesSummary } from '../insights/types';
import type { QueueJob } from '../print_queue/jobs';
import type { ShellController } from '../shell/controller';
import type { SectionId } from '../shell/sections';
import { admin, bootstrapWith } from '../testing/accounts';
import { all, click, find, flush, get, renderPage, text, unmountPage } from '../testing/dom';
import { deferred, FakeChannel, fails, removeChannel } from '../testing/fakeChannel';
import { kSearchDelayMs } from './OrdersScreen';
import { savedOrder } from './testOrders';
import type { SavedOrder } from './types';
import { kOrderGone } from './useOpenOrder';
import { queueJob } from '../testing/jobs';

const bootstrap = bootstrapWith([admin]);
const kPhone = '9876500002';

function opened(id: string, number: string): SavedOrder {
  return savedOrder({ orderId: id, orderNumber: number, customerName: 'Sunita', customerPhone: kPhone });
}

const summary: SalesSummary = {
  orders: 2,
  pieces: 3,
  grossMinor: 50000,
  discountMinor: 0,
  netBilledMinor: 50000,
  averageOrderMinor: 25000,
  collectedMinor: 10000,
  refundedMinor: 0,
  netCollectedMinor: 10000,
  cancelledCount: 0,
  cancelledMinor: 0,
  expensesMinor: 0,
  profitMinor: null,
  byMethod: [],
  byStaff: [],
  byService: [],
};

function recent(id: string, number: string): SalesOrderRow {
  return {
    id,
    orderNumber: number,
    receivedAt: '2026-12-19T05:00:00Z',
    customerName: 'Sunita',
    customerPhone: kPhone,
    status: 'ready',
    pieceCount: 3,
    totalMinor: 32050,
    paidMinor: 10000,
    balanceMinor: 22050,
    methods: ['cash'],
    staffName: 'Meera Joshi',
    cancelledAt: null,
  };
}

function listed(id: string, number: string): OrderSummary {
  return {
    id,
    orderNumber: number,
    customerName: 'Sunita',
    customerPhone: kPhone,
    status: 'ready',
    receivedAt: '2026-12-19T05:00:00Z',
    promisedAt: null,
    totalMinor: 32050,
    paidMinor: 10000,
    balanceMinor: 22050,
    pieceCount: 3,
    paymentStatus: 'partially_paid',
    overdue: false,
    untaggedCount: 0,
    matchReason: null,
    itemsText: '2 Shirt, 1 Saree',
    handedOverCount: 0,
  };
}

const sunita: CustomerRow = {
  id: 'c-1',
  customerCode: 'C-00000001',
  name: 'Sunita',
  phone: kPhone,
  alternatePhone: null,
  address: null,
  customerType: 'regular',
  notes: null,
  createdAt: '2026-01-01T00:00:00Z',
  orderCount: 2,
  billedMinor: 64100,
  lastOrderAt: '2026-12-19T05:00:00Z',
  hasDiscountRule: false,
};

function job(orderId: string, orderNumber: string): QueueJob {
  const lastError = 'Printer unavailable: Front';
  return queueJob({ id: `j-${orderId}`, state: 'failed', printerId: 'Front', lastError, orderId, orderNumber });
}

let channel: FakeChannel;

beforeEach(() => {
  channel = new FakeChannel().install();
  const overview: DashboardOverview = {
    todayDate: '2026-12-19',
    today: summary,
    monthToDate: summary,
    receivable: { orders: 2, minor: 44100 },
    lowStockCount: 0,
    recentOrders: [recent('o-2', '202612190002'), recent('o-3', '202612190003')],
  };
  const detail: CustomerDetail = {
    customer: sunita,
    recentOrders: [listed('o-2', '202612190002'), listed('o-3', '202612190003')],
  };
  channel.handlers = {
    counter_bootstrap: () => bootstrap({ authenticated: true, account: admin }),
    counter_get_catalogue: () => ({ garments: [], services: [], rates: [] }),
    counter_list_print_jobs: () => [job('o-2', '202612190002'), job('o-3', '202612190003')],
    counter_dashboard_overview: () => overview,
    counter_sales_series: () => ({ bucket: 'day', points: [] }),
    counter_list_customers: () => [sunita],
    counter_get_customer: () => detail,
    counter_order_queue_counts: () => ({ open: 2, collected: 0, all: 2 }),
    counter_list_trash_requests: () => [],
    counter_search_orders: () => [listed('o-2', '202612190002'), listed('o-3', '202612190003')],
    counter_get_order: (args) =>
      args.orderId === 'o-2' ? opened('o-2', '202612190002') : opened('o-3', '202612190003'),
  };
});
afterEach(async () => {
  await flush();
  unmountPage();
  removeChannel();
  // Preact runs effects queued outside act() after a frame, or after 100 ms without one; let such a
  // callback run while the test document still exists.
  await new Promise((done) => setTimeout(done, 120));
});

interface Lister {
  title: string;
  section: SectionId;
  /** Shows the list the orders are opened from, once the section is open. */
  reach: () => Promise<void>;
  /** The control that opens the order of this id. */
  opener: (orderId: string) => HTMLElement;
  /** An element that is shown only while the list is. */
  list: string;
  /** The command that lists again when back returns. */
  relist: string;
}

function jobRow(orderId: string): HTMLElement {
  const row = all('print-job').find((element) => element.dataset.jobId === `j-${orderId}`);
  if (!row) throw new Error(`No print job of ${orderId}`);
  return row;
}

const listers: Lister[] = [
  {
    title: 'the dashboard',
    section: 'dashboard',
    reach: async () => {},
    opener: (id) => get(`recent-order-open-${id}`),
    list: 'recent-orders',
    relist: 'counter_dashboard_overview',
  },
  {
    title: "a customer's recent orders",
    section: 'customers',
    reach: async () => {
      await click(get('customer-row'));
      await flush();
    },
    opener: (id) => get(`customer-order-open-${id}`),
    list: 'customer-orders',
    relist: 'counter_get_customer',
  },
  {
    title: 'the print queue',
    section: 'print-queue',
    reach: async () => {},
    opener: (id) => get('print-job-open', jobRow(id)),
    list: 'print-queue-refresh',
    relist: 'counter_list_print_jobs',
  },
  {
    title: 'Orders / Pickup',
    section: 'orders',
    reach: async () => {},
    opener: (id) => get(`open-${id}`),
    list: 'order-search',
    relist: 'counter_search_orders',
  },
];

function sent(name: string) {
  return channel.commands().filter(([command]) => command === name).map(([, args]) => args);
}

async function reach(lister: Lister): Promise<ShellController> {
  const shell = await renderPage();
  await act(() => shell.navigate(lister.section));
  await flush();
  await lister.reach();
  return shell;
}

async function waitForSearch() {
  await act(() => new Promise((done) => setTimeout(done, kSearchDelayMs + 20)));
  await flush();
}

describe.each(listers)('an order opened from $title', (lister) => {
  it('is read and shown in place of the list; back returns to the same list, read again', async () => {
    const shell = await reach(lister);
    await click(lister.opener('o-2'));
    expect(sent('counter_get_order')).toStrictEqual([{ orderId: 'o-2' }]);
    expect(text('detail-number')).toBe('20261219 0002');
    expect(find(lister.list)).toBeNull();

    const lists = sent(lister.relist).length;
    await click(get('detail-back'));
    await flush();
    expect(find('order-detail')).toBeNull();
    expect(find(lister.list)).not.toBeNull();
    expect(shell.getState().section).toBe(lister.section);
    expect(sent(lister.relist).length).toBe(lists + 1);
    if (lister.section === 'customers') expect(text('customer-detail-name')).toBe('Sunita');
  });

  it("the section's own menu entry leaves the detail for the same list, read again", async () => {
    const shell = await reach(lister);
    await click(lister.opener('o-2'));
    const history = shell.getState().history;
    const lists = sent(lister.relist).length;
    await click(get(`nav-${lister.section}`));
    await flush();
    expect(find('order-detail')).toBeNull();
    expect(find(lister.list)).not.toBeNull();
    expect(shell.getState().section).toBe(lister.section);
    expect(shell.getState().history).toStrictEqual(history);
    expect(sent(lister.relist).length).toBe(lists + 1);

    // With the list already shown, the entry leaves it as it is, and another order opens as usual.
    await click(get(`nav-${lister.section}`));
    await flush();
    expect(find(lister.list)).not.toBeNull();
    await click(lister.opener('o-3'));
    expect(text('detail-number')).toBe('20261219 0003');
  });

  it('says so when the order is gone, or shows a failed read\'s sentence, and the list stays', async () => {
    channel.handlers.counter_get_order = () => null;
    await reach(lister);
    await click(lister.opener('o-2'));
    expect(text('alert-error')).toBe(kOrderGone);
    expect(find('order-detail')).toBeNull();
    expect(find(lister.list)).not.toBeNull();

    channel.handlers.counter_get_order = fails('Local counter database error: disk I/O error');
    await click(lister.opener('o-2'));
    expect(text('alert-error')).toBe('Local counter database error: disk I/O error');
    expect(find('order-detail')).toBeNull();
  });

  it('shows only the order asked for last when two answers cross', async () => {
    const slow = deferred<SavedOrder>();
    const fast = channel.handlers.counter_get_order;
    channel.handlers.counter_get_order = (args) => (args.orderId === 'o-2' ? slow.promise : fast(args));
    await reach(lister);
    await click(lister.opener('o-2'));
    await click(lister.opener('o-3'));
    expect(text('detail-number')).toBe('20261219 0003');
    await act(async () => slow.resolve(opened('o-2', '202612190002')));
    await flush();
    expect(text('detail-number')).toBe('20261219 0003');
  });
});

describe('the customer link of an opened order', () => {
  const elsewhere = listers.filter((lister) => lister.section !== 'orders');

  it.each(elsewhere)('from $title opens Orders / Pickup searching that mobile number, once', async (lister) => {
    const shell = await reach(lister);
    await click(lister.opener('o-2'));
    await click(get('detail-customer'));
    expect(shell.getState().section).toBe('orders');
    expect(shell.getState().history.at(-1)).toBe(lister.section);
    expect((get('order-search') as HTMLInputElement).value).toBe(kPhone);
    await waitForSearch();
    expect(sent('counter_search_orders').at(-1)).toStrictEqual({
      query: kPhone,
      offset: 0,
      limit: 50,
      filter: 'all',
    });

    // Opening the section again later starts from an empty search.
    await act(() => shell.navigate('new-order'));
    await act(() => shell.navigate('orders'));
    await flush();
    expect((get('order-search') as HTMLInputElement).value).toBe('');
    expect(sent('counter_search_orders').at(-1)).toMatchObject({ query: '', filter: 'open' });
  });

  it('inside Orders / Pickup searches in place, without a new section in the history', async () => {
    const shell = await reach(listers.find((lister) => lister.section === 'orders')!);
    const history = shell.getState().history;
    await click(get('open-o-2'));
    await click(get('detail-customer'));
    expect(find('order-detail')).toBeNull();
    expect((get('order-search') as HTMLInputElement).value).toBe(kPhone);
    expect(shell.getState().history).toStrictEqual(history);
    await waitForSearch();
    expect(sent('counter_search_orders').at(-1)).toMatchObject({ query: kPhone, filter: 'all' });
  });
});

describe('after back', () => {
  it('an answer of the detail that arrives late does not open the order again', async () => {
    const payment = deferred<SavedOrder>();
    channel.handlers.counter_record_payment = () => payment.promise;
    channel.handlers.counter_hand_over_items = () => opened('o-2', '202612190002');
    await reach(listers[0]);
    await click(get('recent-order-open-o-2'));
    await click(get('pickup-send'));
    expect(sent('counter_record_payment')).toHaveLength(1);
    await click(get('detail-back'));
    await act(async () => payment.resolve(opened('o-2', '202612190002')));
    await flush();
    expect(find('order-detail')).toBeNull();
    expect(find('recent-orders')).not.toBeNull();
  });
});
