import { act } from 'preact/test-utils';
import { afterEach, beforeEach, describe, expect, it } from 'vitest';
import { admin, bootstrapWith } from '../testing/accounts';
import { click, flush, get, renderPage, submit, text, type, unmountPage } from '../testing/dom';
import { FakeChannel, removeChannel } from '../testing/fakeChannel';
import { filterToSend } from './SalesScreen';

const summary = {
  orders: 60,
  pieces: 120,
  grossMinor: 600000,
  discountMinor: 0,
  netBilledMinor: 600000,
  averageOrderMinor: 10000,
  collectedMinor: 500000,
  refundedMinor: 0,
  netCollectedMinor: 500000,
  cancelledCount: 0,
  cancelledMinor: 0,
  expensesMinor: 0,
  profitMinor: null,
  byMethod: [],
  byStaff: [{ staffId: 'x', name: null, orders: 1, netBilledMinor: 100, collectedMinor: 0, refundedMinor: 0 }],
  byService: [],
};

let channel: FakeChannel;

beforeEach(() => {
  channel = new FakeChannel().install();
  channel.handlers.counter_bootstrap = () => bootstrapWith([admin])({ authenticated: true, account: admin });
  channel.handlers.counter_get_catalogue = () => ({ garments: [], services: [], rates: [] });
  channel.handlers.counter_list_print_jobs = () => [];
  channel.handlers.counter_sales_staff_options = () => [{ id: 'acct-2', fullName: 'Ravi' }];
  channel.handlers.counter_sales_summary = () => summary;
  channel.handlers.counter_sales_series = () => ({ bucket: 'hour', points: [] });
  channel.handlers.counter_sales_orders = () => ({ items: [], total: 60 });
  channel.handlers.counter_sales_transactions = () => ({ items: [], total: 0 });
});
afterEach(() => {
  unmountPage();
  removeChannel();
});

async function open() {
  const shell = await renderPage();
  await act(() => shell.navigate('sales'));
  await flush();
  return shell;
}

const calls = (name: string) => channel.commands().filter(([command]) => command === name);

describe('sales', () => {
  it('sends only the ticked methods, the staff member and the trimmed search', () => {
    expect(
      filterToSend({
        range: { from: '2026-03-05T00:00', to: '2026-03-06T00:00' },
        methods: ['upi', 'cash'],
        staffId: 'acct-2',
        search: '  9876  ',
      }),
    ).toEqual({
      from: '2026-03-05T00:00',
      to: '2026-03-06T00:00',
      paymentMethods: ['cash', 'upi'],
      statuses: [],
      discountedOnly: false,
      includeCancelled: false,
      staffId: 'acct-2',
      search: '9876',
    });
    const plain = filterToSend({ range: { from: 'a', to: 'b' }, methods: [], staffId: '', search: '   ' });
    expect('staffId' in plain || 'search' in plain).toBe(false);
  });

  it('asks for the first page again when the tab changes', async () => {
    await open();
    expect(calls('counter_sales_staff_options')).toHaveLength(1);
    await click(get('sales-next'));
    await click(get('sales-next'));
    expect(calls('counter_sales_orders').at(-1)![1].offset).toBe(50);
    await click(get('sales-tab-transactions'));
    expect(calls('counter_sales_transactions').at(-1)![1]).toMatchObject({ offset: 0, limit: 25 });
  });

  it('refuses a custom period of 3661 days before any call and takes 3660', async () => {
    const shell = await open();
    await click(get('sales-period-custom'));
    const before = channel.commands().length;
    await type('sales-from-date', '2020-01-01');
    await type('sales-to-date', '2030-01-09');
    await submit('sales-custom');
    expect(shell.getState().error).toBe('Choose a range of at most 10 years.');
    expect(channel.commands().length).toBe(before);
    await type('sales-to-date', '2030-01-08');
    await submit('sales-custom');
    expect(shell.getState().error).toBeNull();
    expect(calls('counter_sales_series').at(-1)![1].bucket).toBe('month');
    expect(document.querySelector('[data-testid="sales-bucket-day"]')).toBeNull();
  });

  it('shows stored stages and payment methods in words', async () => {
    const order = (id: string, status: string) => ({
      id,
      orderNumber: `20261219000${id}`,
      receivedAt: '2026-12-19T05:00:00Z',
      customerName: 'Asha',
      customerPhone: '9876543210',
      status,
      pieceCount: 1,
      totalMinor: 10000,
      paidMinor: 0,
      balanceMinor: 10000,
      methods: [],
      staffName: null,
      cancelledAt: null,
    });
    const payment = (id: string, method: string, kind: 'payment' | 'refund') => ({
      id,
      kind,
      at: '2026-12-19T05:00:00Z',
      amountMinor: 5000,
      method,
      orderNumber: '202612190001',
      customerName: 'Asha',
      staffName: 'Ravi',
      voidedByName: kind === 'refund' ? 'Asha Patil' : null,
      voidReason: kind === 'refund' ? 'Counted twice' : null,
    });
    channel.handlers.counter_sales_summary = () => ({
      ...summary,
      byMethod: [
        { method: 'bank_transfer', collectedMinor: 5000, refundedMinor: 0, payments: 1 },
        { method: 'credit', collectedMinor: 100, refundedMinor: 0, payments: 1 },
      ],
    });
    channel.handlers.counter_sales_orders = () => ({
      items: [order('1', 'quality_check'), order('2', 'ready'), order('3', 'received')],
      total: 3,
    });
    channel.handlers.counter_sales_transactions = () => ({
      items: [payment('p-1', 'upi', 'payment'), payment('p-1', 'upi', 'refund'), payment('p-2', 'bank_transfer', 'payment')],
      total: 3,
    });
    await open();
    const cells = (id: string) => [...document.querySelectorAll(`[data-testid="${id}"]`)].map((cell) => cell.textContent);
    expect(cells('sales-order-status')).toStrictEqual(['Quality check', 'Ready', 'Received']);
    expect(text('sales-by-method')).toContain('Bank transfer');
    expect(text('sales-by-method')).toContain('Credit');
    expect(text('sales-by-method')).not.toContain('_');
    await click(get('sales-tab-transactions'));
    await flush();
    expect(cells('sales-payment-method')).toStrictEqual(['UPI', 'UPI', 'Bank transfer']);
  });

  it('shows no profit while filters are on and names former accounts', async () => {
    await open();
    expect(text('sales-profit')).toBe('—');
    expect(text('sales-by-staff')).toContain('Former account');
    expect(text('sales-showing')).toBe('Showing 0 to 0 of 60');
  });
});
