// The dashboard's recent orders: each stage in words, and money as every other screen shows it.

import { afterEach, beforeEach, describe, expect, it } from 'vitest';
import { admin, bootstrapWith } from '../testing/accounts';
import { all, flush, get, renderSection, unmountPage } from '../testing/dom';
import { FakeChannel, removeChannel } from '../testing/fakeChannel';
import type { DashboardOverview, SalesOrderRow, SalesSummary } from './types';

const summary: SalesSummary = {
  orders: 2,
  pieces: 3,
  grossMinor: 250000,
  discountMinor: 0,
  netBilledMinor: 250000,
  averageOrderMinor: 125000,
  collectedMinor: 190000,
  refundedMinor: 0,
  netCollectedMinor: 190000,
  cancelledCount: 0,
  cancelledMinor: 0,
  expensesMinor: 0,
  profitMinor: null,
  byMethod: [],
  byStaff: [],
  byService: [],
};

function recent(id: string, status: string): SalesOrderRow {
  return {
    id,
    orderNumber: `20261227000${id.slice(-1)}`,
    receivedAt: '2026-12-27T05:00:00Z',
    customerName: 'Sunita',
    customerPhone: '9876500002',
    status,
    pieceCount: 2,
    totalMinor: 190000,
    paidMinor: 0,
    balanceMinor: 190000,
    methods: [],
    staffName: 'Meera Joshi',
    cancelledAt: null,
  };
}

let overview: DashboardOverview;

beforeEach(() => {
  overview = {
    todayDate: '2026-12-27',
    today: summary,
    monthToDate: summary,
    receivable: { orders: 2, minor: 380000 },
    lowStockCount: 0,
    recentOrders: [recent('o-1', 'received'), recent('o-2', 'quality_check'), recent('o-3', 'collected')],
  };
  const channel = new FakeChannel().install();
  channel.handlers = {
    counter_bootstrap: () => bootstrapWith([admin])({ authenticated: true, account: admin }),
    counter_get_catalogue: () => ({ garments: [], services: [], rates: [] }),
    counter_list_print_jobs: () => [],
    counter_dashboard_overview: () => overview,
    counter_sales_series: () => ({ bucket: 'day', points: [] }),
  };
});
afterEach(async () => {
  await flush();
  unmountPage();
  removeChannel();
  await new Promise((done) => setTimeout(done, 120));
});

describe('recent orders on the dashboard', () => {
  it('show the stage in words and the amounts grouped', async () => {
    await renderSection('dashboard');
    expect(all('recent-order-status').map((cell) => cell.textContent)).toStrictEqual([
      'Received',
      'Quality check',
      'Collected',
    ]);
    expect(all('recent-order')[0].textContent).toContain('₹1,900.00');
    expect(get('today-receivable-value').textContent).toBe('₹3,800.00');
  });

  it('count the orders with a balance in words that fit the number', async () => {
    for (const [orders, words] of [
      [0, '0 orders with a balance'],
      [1, '1 order with a balance'],
      [2, '2 orders with a balance'],
    ] as const) {
      overview.receivable = { orders, minor: orders * 1000 };
      await renderSection('dashboard');
      expect(get('today-receivable').textContent).toContain(words);
      unmountPage();
    }
  });
});
