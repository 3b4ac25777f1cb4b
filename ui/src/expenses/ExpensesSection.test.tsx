import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { admin, bootstrapWith, ravi } from '../testing/accounts';
import { FakeChannel, removeChannel } from '../testing/fakeChannel';
import { all, click, find, flush, get, renderPage, submit, text, type, unmountPage } from '../testing/dom';
import type { Account } from '../types';
import type { ExpenseList, ExpenseRow } from './ExpensesSection';

const bootstrap = bootstrapWith([admin, ravi]);
let channel: FakeChannel;
let list: ExpenseList;

const rent: ExpenseRow = {
  id: 'e-1',
  expenseDate: '2026-03-02',
  category: 'Rent',
  description: null,
  amountMinor: 1500000,
  paymentMethod: 'bank_transfer',
  notes: null,
  createdBy: 'a-1',
  createdByName: null,
  createdAt: '2026-03-02T05:00:00Z',
};

beforeEach(() => {
  // 10 March 2026, 18:45 UTC: already the 11th in India.
  vi.useFakeTimers({ now: new Date('2026-03-10T18:45:00Z'), toFake: ['Date'] });
  channel = new FakeChannel().install();
  list = { items: [rent], totalMinor: 1500000, matching: 1, categories: ['Rent', 'Tea'] };
  channel.handlers.counter_list_expenses = () => list;
});
afterEach(async () => {
  unmountPage();
  removeChannel();
  // Preact's effect scheduler falls back to a 35 ms timer; let it fire before the test document goes.
  await new Promise((done) => setTimeout(done, 50));
  vi.useRealTimers();
});

async function open(account: Account = admin) {
  channel.handlers.counter_bootstrap = () => bootstrap({ authenticated: true, account });
  await renderPage();
  await click(get('nav-expenses'));
  await flush();
}

function sent(name: string) {
  return channel.commands().filter(([command]) => command === name).map(([, args]) => args);
}

describe('the expense list', () => {
  it('opens on this month of the shop calendar and can show all time or one category', async () => {
    await open();
    expect(sent('counter_list_expenses')).toStrictEqual([{ filter: { from: '2026-03-01', to: '2026-03-11' } }]);
    expect(text('expense-row-amount')).toBe('₹15,000.00');
    await click(get('expenses-all-time'));
    expect(sent('counter_list_expenses').at(-1)).toStrictEqual({ filter: {} });
    const select = get('expenses-category') as HTMLSelectElement;
    select.value = 'Tea';
    select.dispatchEvent(new Event('change', { bubbles: true }));
    await flush();
    expect(sent('counter_list_expenses').at(-1)).toStrictEqual({ filter: { category: 'Tea' } });
    await click(get('expenses-this-month'));
    expect(sent('counter_list_expenses').at(-1)).toStrictEqual({
      filter: { from: '2026-03-01', to: '2026-03-11', category: 'Tea' },
    });
  });

  it('says when it shows only the latest of the matching expenses', async () => {
    list = { ...list, matching: 350, totalMinor: 12345600 };
    await open();
    expect(text('expenses-latest')).toBe('Showing the latest 1 of 350 expenses.');
    expect(text('expenses-total')).toBe('350 expenses, total ₹1,23,456.00');
  });
});

describe('recording an expense', () => {
  it.each(['', '0', '0.00', '-5', '12.345', 'abc'])('an amount of %j stops before any call', async (amount) => {
    await open();
    await type('expense-category', 'Tea');
    await type('expense-amount', amount);
    await submit('expense-form');
    expect(text('alert-error')).toBe('Enter an amount above zero, like 250 or 250.50.');
    expect(sent('counter_create_expense')).toStrictEqual([]);
  });

  it('sends paise, the trimmed texts and leaves out the empty ones', async () => {
    await open(ravi);
    channel.handlers.counter_create_expense = () => rent;
    expect((get('expense-date') as HTMLInputElement).value).toBe('2026-03-11');
    await type('expense-category', '  Electricity ');
    await type('expense-amount', ' 1250.5 ');
    await type('expense-description', '  ');
    await type('expense-notes', ' meter 2 ');
    const method = get('expense-method') as HTMLSelectElement;
    method.value = 'upi';
    method.dispatchEvent(new Event('change', { bubbles: true }));
    await flush();
    await submit('expense-form');
    expect(sent('counter_create_expense')).toStrictEqual([
      {
        input: {
          expenseDate: '2026-03-11',
          category: 'Electricity',
          amountMinor: 125050,
          paymentMethod: 'upi',
          notes: 'meter 2',
        },
      },
    ]);
    expect(text('alert-notice')).toBe('Expense recorded.');
    expect((get('expense-amount') as HTMLInputElement).value).toBe('');
    expect(channel.names().at(-1)).toBe('counter_list_expenses');
  });
});

describe('deleting an expense', () => {
  it('is for administrators, with a reason', async () => {
    await open(ravi);
    expect(find('expense-delete')).toBeNull();
    unmountPage();
    await open(admin);
    channel.handlers.counter_delete_expense = () => {
      list = { items: [], totalMinor: 0, matching: 0, categories: [] };
      return null;
    };
    await click(get('expense-delete'));
    expect(text('delete-question')).toBe(
      'Delete the Rent expense of 2026-03-02? This is recorded in the audit trail.',
    );
    await type('delete-reason', ' entered twice ');
    await submit('delete-confirm');
    expect(sent('counter_delete_expense')).toStrictEqual([{ expenseId: 'e-1', reason: 'entered twice' }]);
    expect(text('alert-notice')).toBe('Expense deleted.');
    expect(all('expense-row')).toHaveLength(0);
  });
});
