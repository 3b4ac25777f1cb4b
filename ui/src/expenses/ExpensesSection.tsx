// The Expenses section: the expenses of a date range and category with their total, recording one,
// and (administrators) deleting one.

import { useEffect, useRef, useState } from 'preact/hooks';
import { invoke } from '../bridge';
import { SubmitButton, TextField } from '../forms';
import type { ScreenProps } from '../screens';
import type { ActionReport } from '../shell/controller';
import { RowDelete } from '../shop/DeleteConfirmation';
import { firstOfMonth, formatRupees, presentTexts, typedRupees, shopToday } from '../shop/input';
import { useRunner } from '../shop/useRunner';

export const kExpenseRecorded = 'Expense recorded.';
export const kExpenseDeleted = 'Expense deleted.';
export const kBadAmount = 'Enter an amount above zero, like 250 or 250.50.';

export const kPaymentMethods = [
  { value: 'cash', label: 'Cash' },
  { value: 'upi', label: 'UPI' },
  { value: 'card', label: 'Card' },
  { value: 'bank_transfer', label: 'Bank transfer' },
  { value: 'other', label: 'Other' },
] as const;

export interface ExpenseRow {
  id: string;
  expenseDate: string;
  category: string;
  description: string | null;
  amountMinor: number;
  paymentMethod: string;
  notes: string | null;
  createdBy: string;
  createdByName: string | null;
  createdAt: string;
}

export interface ExpenseList {
  items: ExpenseRow[];
  totalMinor: number;
  matching: number;
  categories: string[];
}

interface Draft {
  expenseDate: string;
  category: string;
  amount: string;
  paymentMethod: string;
  description: string;
  notes: string;
}

function emptyDraft(): Draft {
  return { expenseDate: shopToday(), category: '', amount: '', paymentMethod: 'cash', description: '', notes: '' };
}

/** The `input` of a new expense, or the sentence that stops it before any call. */
export function expenseInput(draft: Draft): { input: Record<string, unknown> } | { refused: string } {
  const amountMinor = typedRupees(draft.amount);
  if (amountMinor === null || amountMinor <= 0) return { refused: kBadAmount };
  return {
    input: {
      expenseDate: draft.expenseDate,
      category: draft.category.trim(),
      ...presentTexts({ description: draft.description }),
      amountMinor,
      paymentMethod: draft.paymentMethod,
      ...presentTexts({ notes: draft.notes }),
    },
  };
}

function methodLabel(method: string): string {
  return kPaymentMethods.find((candidate) => candidate.value === method)?.label ?? method;
}

export function ExpensesSection({ shell, account }: ScreenProps) {
  const isAdmin = account.role === 'admin';
  const runner = useRunner(shell);
  const [from, setFrom] = useState(firstOfMonth());
  const [to, setTo] = useState(shopToday());
  const [category, setCategory] = useState('');
  const [list, setList] = useState<ExpenseList | null>(null);
  const [draft, setDraft] = useState<Draft>(emptyDraft);
  const [deleting, setDeleting] = useState<string | null>(null);
  const listRequest = useRef(0);

  const load = async (report: ActionReport = shell.beginAction()) => {
    const request = ++listRequest.current;
    try {
      const filter: Record<string, string> = {};
      if (from !== '') filter.from = from;
      if (to !== '') filter.to = to;
      if (category !== '') filter.category = category;
      const listed = await invoke<ExpenseList>('counter_list_expenses', { filter });
      if (report.current() && request === listRequest.current) setList(listed);
    } catch (failure) {
      report.fail(failure);
    }
  };

  useEffect(() => {
    void load();
  }, [from, to, category]);

  const record = (event: Event) => {
    event.preventDefault();
    const checked = expenseInput(draft);
    if ('refused' in checked) {
      shell.beginAction().fail(checked.refused);
      return;
    }
    void runner.run(
      'create',
      async () => {
        await invoke('counter_create_expense', { input: checked.input });
        return kExpenseRecorded;
      },
      async (report) => {
        setDraft(emptyDraft());
        await load(report);
      },
    );
  };

  const remove = (row: ExpenseRow, reason: string) =>
    void runner.run(
      'delete',
      async () => {
        await invoke('counter_delete_expense', { expenseId: row.id, reason });
        return kExpenseDeleted;
      },
      async (report) => {
        setDeleting(null);
        await load(report);
      },
    );

  const field = (key: keyof Draft) => ({
    value: draft[key],
    onValue: (value: string) => setDraft({ ...draft, [key]: value }),
  });
  const items = list?.items ?? [];

  return (
    <section class="shop expenses">
      <h1>Expenses</h1>
      <form class="record-form" onSubmit={record} data-testid="expense-form">
        <h2>Record an expense</h2>
        <label class="field">
          <span>Date</span>
          <input
            type="date"
            max={shopToday()}
            value={draft.expenseDate}
            onInput={(event) => setDraft({ ...draft, expenseDate: event.currentTarget.value })}
            data-testid="expense-date"
          />
        </label>
        <label class="field">
          <span>Category</span>
          <input
            type="text"
            autocomplete="off"
            list="expense-categories"
            maxLength={60}
            value={draft.category}
            onInput={(event) => setDraft({ ...draft, category: event.currentTarget.value })}
            data-testid="expense-category"
          />
        </label>
        <datalist id="expense-categories">
          {(list?.categories ?? []).map((known) => (
            <option key={known} value={known} />
          ))}
        </datalist>
        <TextField label="Amount (₹)" {...field('amount')} testId="expense-amount" />
        <label class="field">
          <span>Paid by</span>
          <select
            value={draft.paymentMethod}
            onChange={(event) => setDraft({ ...draft, paymentMethod: event.currentTarget.value })}
            data-testid="expense-method"
          >
            {kPaymentMethods.map((method) => (
              <option key={method.value} value={method.value}>
                {method.label}
              </option>
            ))}
          </select>
        </label>
        <TextField label="Description" {...field('description')} testId="expense-description" />
        <TextField label="Notes" {...field('notes')} testId="expense-notes" />
        <SubmitButton disabled={runner.busy('create')} testId="expense-submit">
          Record expense
        </SubmitButton>
      </form>

      <div class="toolbar">
        <label class="field">
          <span>From</span>
          <input
            type="date"
            value={from}
            onInput={(event) => setFrom(event.currentTarget.value)}
            data-testid="expenses-from"
          />
        </label>
        <label class="field">
          <span>To</span>
          <input
            type="date"
            value={to}
            onInput={(event) => setTo(event.currentTarget.value)}
            data-testid="expenses-to"
          />
        </label>
        <label class="field">
          <span>Category</span>
          <select
            value={category}
            onChange={(event) => setCategory(event.currentTarget.value)}
            data-testid="expenses-category"
          >
            <option value="">All categories</option>
            {(list?.categories ?? []).map((known) => (
              <option key={known} value={known}>
                {known}
              </option>
            ))}
          </select>
        </label>
        <button
          type="button"
          onClick={() => {
            setFrom(firstOfMonth());
            setTo(shopToday());
          }}
          data-testid="expenses-this-month"
        >
          This month
        </button>
        <button
          type="button"
          onClick={() => {
            setFrom('');
            setTo('');
          }}
          data-testid="expenses-all-time"
        >
          All time
        </button>
      </div>

      {list && (
        <p data-testid="expenses-total">
          {list.matching} {list.matching === 1 ? 'expense' : 'expenses'}, total{' '}
          {formatRupees(list.totalMinor)}
        </p>
      )}
      {list && list.matching > items.length && (
        <p class="muted" data-testid="expenses-latest">
          Showing the latest {items.length} of {list.matching} expenses.
        </p>
      )}
      <table class="records" data-testid="expenses-table">
        <thead>
          <tr>
            <th>Date</th>
            <th>Category</th>
            <th>Description</th>
            <th>Amount</th>
            <th>Paid by</th>
            <th>Recorded by</th>
            {isAdmin && <th />}
          </tr>
        </thead>
        <tbody>
          {items.map((row) => (
            <tr key={row.id} data-testid="expense-row" data-expense-id={row.id}>
              <td>{row.expenseDate}</td>
              <td data-testid="expense-row-category">{row.category}</td>
              <td>
                {row.description}
                {row.notes && <div class="muted multiline">{row.notes}</div>}
              </td>
              <td data-testid="expense-row-amount">{formatRupees(row.amountMinor)}</td>
              <td>{methodLabel(row.paymentMethod)}</td>
              <td>{row.createdByName ?? 'Former account'}</td>
              {isAdmin && (
                <td>
                  <RowDelete
                    open={deleting === row.id}
                    onOpen={() => setDeleting(row.id)}
                    testId="expense-delete"
                    name={`the ${row.category} expense of ${row.expenseDate}`}
                    busy={runner.busy('delete')}
                    onConfirm={(reason) => remove(row, reason)}
                    onRefuse={(sentence) => shell.beginAction().fail(sentence)}
                    onKeep={() => setDeleting(null)}
                  />
                </td>
              )}
            </tr>
          ))}
        </tbody>
      </table>
    </section>
  );
}
