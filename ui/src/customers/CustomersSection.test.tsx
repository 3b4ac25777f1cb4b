import { afterEach, beforeEach, describe, expect, it } from 'vitest';
import { admin, bootstrapWith, ravi } from '../testing/accounts';
import { FakeChannel, fails, removeChannel } from '../testing/fakeChannel';
import { all, click, find, flush, get, renderPage, submit, text, type, unmountPage } from '../testing/dom';
import type { Account } from '../types';
import type { CustomerDetail, CustomerRow, OrderSummary } from './types';

const bootstrap = bootstrapWith([admin, ravi]);
let channel: FakeChannel;

function customer(n: number, patch: Partial<CustomerRow> = {}): CustomerRow {
  return {
    id: `c-${n}`,
    customerCode: `C-${String(n).padStart(8, '0')}`,
    name: `Customer ${n}`,
    phone: '9876543210',
    alternatePhone: null,
    address: null,
    customerType: 'regular',
    notes: null,
    createdAt: '2026-01-01T00:00:00Z',
    orderCount: 0,
    billedMinor: 0,
    lastOrderAt: null,
    hasDiscountRule: false,
    ...patch,
  };
}

function detailOf(row: CustomerRow): CustomerDetail {
  return { customer: row, recentOrders: [] };
}

let register: CustomerRow[];

beforeEach(() => {
  channel = new FakeChannel().install();
  register = Array.from({ length: 250 }, (_, i) => customer(i));
  channel.handlers.counter_list_customers = (args) => {
    const offset = args.offset as number;
    return register.slice(offset, offset + (args.limit as number));
  };
  channel.handlers.counter_get_customer = (args) => {
    const found = register.find((row) => row.id === args.customerId);
    return found ? detailOf(found) : null;
  };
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
  await click(get('nav-customers'));
  await flush();
}

/** Presses a pager button and lets the page's answer arrive. */
async function page(button: 'customers-next' | 'customers-previous') {
  await click(get(button));
  await flush();
}

function sent(name: string) {
  return channel.commands().filter(([command]) => command === name).map(([, args]) => args);
}

describe('the customer list', () => {
  it('asks for 101 rows a page and uses the 101st only to offer the next page', async () => {
    await open();
    expect(sent('counter_list_customers')).toStrictEqual([
      { search: '', offset: 0, limit: 101, filter: { sort: 'name', repeatOnly: false } },
    ]);
    expect(all('customer-row')).toHaveLength(100);
    expect((get('customers-next') as HTMLButtonElement).disabled).toBe(false);
    await page('customers-next');
    await page('customers-next');
    expect(sent('counter_list_customers').map((args) => args.offset)).toStrictEqual([0, 100, 200]);
    expect(all('customer-row')).toHaveLength(50);
    expect((get('customers-next') as HTMLButtonElement).disabled).toBe(true);
  });

  it('a later page that comes back empty steps back one page', async () => {
    register = register.slice(0, 201);
    await open();
    await page('customers-next');
    await page('customers-next');
    expect(all('customer-row')).toHaveLength(1);
    channel.handlers.counter_delete_customer = () => {
      register = register.slice(0, 200);
      return null;
    };
    await click(get('customer-row'));
    await click(get('customer-delete'));
    await type('delete-reason', 'moved away');
    await submit('delete-confirm');
    await flush();
    expect(text('customers-page')).toBe('Page 2');
    expect(sent('counter_list_customers').map((args) => args.offset)).toStrictEqual([0, 100, 200, 200, 100]);
    expect(all('customer-row')).toHaveLength(100);
  });

  it('a search or a filter goes back to the first page, trimmed and with the sort', async () => {
    await open();
    await page('customers-next');
    await type('customers-search', '  98765 ');
    await flush();
    expect(sent('counter_list_customers').at(-1)).toStrictEqual({
      search: '98765',
      offset: 0,
      limit: 101,
      filter: { sort: 'name', repeatOnly: false },
    });
    const select = get('customers-sort') as HTMLSelectElement;
    select.value = 'mostOrders';
    select.dispatchEvent(new Event('change', { bubbles: true }));
    await flush();
    await click(get('customers-repeat-only'));
    expect(sent('counter_list_customers').at(-1)).toStrictEqual({
      search: '98765',
      offset: 0,
      limit: 101,
      filter: { sort: 'mostOrders', repeatOnly: true },
    });
  });

  it('shows texts from the database as text', async () => {
    register = [customer(1, { name: '<img src=x onerror=alert(1)>', notes: '<b>bold</b>' })];
    await open();
    expect(text('customer-row-name')).toBe('<img src=x onerror=alert(1)>');
    expect(find('img')).toBeNull();
    await click(get('customer-row'));
    expect(text('customer-detail-notes')).toBe('<b>bold</b>');
    expect(get('customer-detail').querySelector('b')).toBeNull();
  });

  it('a failed list shows its sentence', async () => {
    channel.handlers.counter_list_customers = fails('Keep the search to 100 characters or fewer.');
    await open();
    expect(text('alert-error')).toBe('Keep the search to 100 characters or fewer.');
  });
});

describe('a chosen customer', () => {
  function recent(id: string, status: string, totalMinor: number, balanceMinor: number): OrderSummary {
    return {
      id,
      orderNumber: `2026121900${id.slice(-2)}`,
      customerName: 'Customer 1',
      customerPhone: '9876543210',
      status,
      receivedAt: '2026-12-19T05:00:00Z',
      promisedAt: null,
      totalMinor,
      paidMinor: totalMinor - balanceMinor,
      balanceMinor,
      pieceCount: 2,
      paymentStatus: balanceMinor > 0 ? 'partially_paid' : 'paid',
      overdue: false,
      untaggedCount: 0,
      matchReason: null,
      itemsText: '2 Shirt',
      handedOverCount: 0,
    };
  }

  it('shows money as every screen does and work stages in words', async () => {
    register = [customer(1, { orderCount: 2, billedMinor: 12500050 })];
    channel.handlers.counter_get_customer = () => ({
      customer: register[0],
      recentOrders: [recent('o-01', 'quality_check', 190000, 40000), recent('o-02', 'ready', 1050, 0)],
    });
    await open();
    expect(text('customer-row-billed')).toBe('₹1,25,000.50');
    await click(get('customer-row'));
    await flush();
    expect(text('customer-detail-billed')).toBe('₹1,25,000.50');
    expect(all('customer-order-status').map((cell) => cell.textContent)).toStrictEqual(['Quality check', 'Ready']);
    expect(all('customer-order-total').map((cell) => cell.textContent)).toStrictEqual(['₹1,900.00', '₹10.50']);
    expect(all('customer-order-balance').map((cell) => cell.textContent)).toStrictEqual([' (balance ₹400.00)']);
  });
});

describe('adding and editing', () => {
  it('sends the trimmed texts, leaves out the empty ones, then opens the saved customer', async () => {
    await open();
    const added = customer(999, { name: 'Meera Shah' });
    channel.handlers.counter_create_customer = () => {
      register = [added, ...register];
      return added;
    };
    await click(get('customers-add'));
    await type('customer-name', '  Meera Shah ');
    await type('customer-phone', ' 98765 43210 ');
    await type('customer-alternate', '   ');
    await type('customer-address', ' Flat 2 ');
    await submit('customer-form');
    expect(sent('counter_create_customer')).toStrictEqual([
      {
        input: { name: 'Meera Shah', phone: '98765 43210', address: 'Flat 2', customerType: 'regular' },
      },
    ]);
    expect(text('alert-notice')).toBe('Customer added.');
    expect(text('customer-detail-name')).toBe('Meera Shah');
    expect(find('customer-form')).toBeNull();
  });

  it('a refusal keeps the form with what was typed', async () => {
    await open();
    channel.handlers.counter_create_customer = fails('Enter a 10-digit mobile number.');
    await click(get('customers-add'));
    await type('customer-name', 'Meera');
    await type('customer-phone', '123');
    await submit('customer-form');
    expect(text('alert-error')).toBe('Enter a 10-digit mobile number.');
    expect((get('customer-phone') as HTMLInputElement).value).toBe('123');
  });

  it.each([
    { who: 'staff', account: ravi, discount: true, locked: true },
    { who: 'staff', account: ravi, discount: false, locked: false },
    { who: 'an administrator', account: admin, discount: true, locked: false },
  ])('$who editing a customer with discount $discount: locked $locked', async ({ account, discount, locked }) => {
    register = [customer(1, { hasDiscountRule: discount, address: 'Old road' })];
    await open(account);
    channel.handlers.counter_update_customer = (args) => ({ ...register[0], id: 'c-1', ...(args.input as object) });
    await click(get('customer-row'));
    await click(get('customer-edit'));
    expect((get('customer-name') as HTMLInputElement).disabled).toBe(locked);
    expect((get('customer-phone') as HTMLInputElement).disabled).toBe(locked);
    expect(find('customer-locked')?.textContent ?? null).toBe(
      locked
        ? 'This customer has a discount, so only the administrator can change the name or mobile number.'
        : null,
    );
    await type('customer-address', 'New road');
    await submit('customer-form');
    expect(sent('counter_update_customer')).toStrictEqual([
      {
        customerId: 'c-1',
        input: { name: 'Customer 1', phone: '9876543210', address: 'New road', customerType: 'regular' },
      },
    ]);
    expect(text('alert-notice')).toBe('Customer updated.');
  });
});

describe('deleting', () => {
  it('is offered to administrators only', async () => {
    register = [customer(1)];
    await open(ravi);
    await click(get('customer-row'));
    expect(find('customer-delete')).toBeNull();
  });

  it('asks for a reason of 3 to 200 characters before sending the trimmed reason', async () => {
    register = [customer(1)];
    await open();
    channel.handlers.counter_delete_customer = () => {
      register = [];
      return null;
    };
    await click(get('customer-row'));
    await click(get('customer-delete'));
    expect(text('delete-question')).toBe('Delete Customer 1? This is recorded in the audit trail.');
    await type('delete-reason', ' ab ');
    await submit('delete-confirm');
    expect(text('alert-error')).toBe('Enter a reason of 3 to 200 characters.');
    expect(sent('counter_delete_customer')).toStrictEqual([]);
    await type('delete-reason', '  duplicate  ');
    await submit('delete-confirm');
    expect(sent('counter_delete_customer')).toStrictEqual([{ customerId: 'c-1', reason: 'duplicate' }]);
    expect(text('alert-notice')).toBe('Customer deleted.');
    expect(find('customer-detail')).toBeNull();
    expect(all('customer-row')).toHaveLength(0);
  });

  it('"Keep" closes the confirmation without a call', async () => {
    register = [customer(1)];
    await open();
    await click(get('customer-row'));
    await click(get('customer-delete'));
    await click(get('delete-keep'));
    expect(find('delete-confirm')).toBeNull();
    expect(sent('counter_delete_customer')).toStrictEqual([]);
  });
});
