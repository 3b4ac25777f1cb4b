// The Expenses section: the expenses of a date range and category with their total, recording one,
// and (administrators) deleting one.

import { useState } from 'preact/hooks';
import { invoke } from '../bridge';
import { Field } from '../forms';
import { money } from '../money';
import type { ScreenProps } from '../screens';
import { useDeletion } from '../shop/DeleteConfirmation';
import { firstOfMonth, presentTexts, typedRupees, shopToday } from '../shop/input';
import { RecordForm, type FormField } from '../shop/RecordForm';
import { RecordList, type Column } from '../shop/RecordList';
import { useRecords } from '../shop/useRecords';
import { useRunner, type Checked } from '../shop/useRunner';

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
export function expenseInput(draft: Draft): Checked<Record<string, unknown>> {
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

function expenseFields(today: string): FormField<Draft>[] {
  return [
    { key: 'expenseDate', label: 'Date', testId: 'expense-date', kind: 'date', max: today },
    {
      key: 'category',
      label: 'Category',
      testId: 'expense-category',
      maxLength: 60,
      suggestions: 'expense-categories',
    },
    { key: 'amount', label: 'Amount (₹)', testId: 'expense-amount' },
    {
      key: 'paymentMethod',
      label: 'Paid by',
      testId: 'expense-method',
      kind: 'choice',
      options: kPaymentMethods,
    },
    { key: 'description', label: 'Description', testId: 'expense-description' },
    { key: 'notes', label: 'Notes', testId: 'expense-notes' },
  ];
}

const kColumns: readonly Column<ExpenseRow>[] = [
  { header: 'Date', cell: (row) => row.expenseDate, oneLine: true },
  { header: 'Category', cell: (row) => row.category, testId: 'expense-row-category' },
  { header: 'Description', cell: (row) => row.description, notes: (row) => row.notes },
  {
    header: 'Amount',
    cell: (row) => money(row.amountMinor),
    testId: 'expense-row-amount',
    oneLine: true,
  },
  { header: 'Paid by', cell: (row) => methodLabel(row.paymentMethod) },
  { header: 'Recorded by', cell: (row) => row.createdByName ?? 'Former account' },
];

export function ExpensesSection({ shell, account }: ScreenProps) {
  const isAdmin = account.role === 'admin';
  const runner = useRunner(shell);
  const [from, setFrom] = useState(firstOfMonth());
  const [to, setTo] = useState(shopToday());
  const [category, setCategory] = useState('');
  const list = useRecords(shell, {
    fetch: () => {
      const filter: Record<string, string> = {};
      if (from !== '') filter.from = from;
      if (to !== '') filter.to = to;
      if (category !== '') filter.category = category;
      return invoke<ExpenseList>('counter_list_expenses', { filter });
    },
    deps: [from, to, category],
  });
  const [draft, setDraft] = useState<Draft>(emptyDraft);
  const deletion = useDeletion<ExpenseRow>(
    shell,
    runner,
    async (row, reason) => {
      await invoke('counter_delete_expense', { expenseId: row.id, reason });
      return kExpenseDeleted;
    },
    (report) => list.reload(report),
  );

  const record = () =>
    runner.submit(
      'create',
      expenseInput(draft),
      async (input) => {
        await invoke('counter_create_expense', { input });
        return kExpenseRecorded;
      },
      async (report) => {
        setDraft(emptyDraft());
        await list.reload(report);
      },
    );

  const listed = list.value;
  const items = listed?.items ?? [];
  const categories = listed?.categories ?? [];

  return (
    <section class="shop expenses">
      <h1>Expenses</h1>
      <RecordForm
        testId="expense-form"
        title="Record an expense"
        fields={expenseFields(shopToday())}
        draft={draft}
        onDraft={setDraft}
        onSubmit={record}
        submit={{ label: 'Record expense', testId: 'expense-submit', busy: runner.busy('create') }}
      />
      <datalist id="expense-categories">
        {categories.map((known) => (
          <option key={known} value={known} />
        ))}
      </datalist>

      <div class="toolbar">
        <Field
          spec={{ label: 'From', testId: 'expenses-from', kind: 'date' }}
          value={from}
          onValue={setFrom}
        />
        <Field spec={{ label: 'To', testId: 'expenses-to', kind: 'date' }} value={to} onValue={setTo} />
        <Field
          spec={{
            label: 'Category',
            testId: 'expenses-category',
            kind: 'choice',
            options: [
              { value: '', label: 'All categories' },
              ...categories.map((known) => ({ value: known, label: known })),
            ],
          }}
          value={category}
          onValue={setCategory}
        />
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

      {listed && (
        <p data-testid="expenses-total">
          {listed.matching} {listed.matching === 1 ? 'expense' : 'expenses'}, total{' '}
          {money(listed.totalMinor)}
        </p>
      )}
      {listed && listed.matching > items.length && (
        <p class="muted" data-testid="expenses-latest">
          Showing the latest {items.length} of {listed.matching} expenses.
        </p>
      )}
      <RecordList
        testId="expenses-table"
        rows={items}
        columns={kColumns}
        rowTestId="expense-row"
        idAttribute="data-expense-id"
        actions={isAdmin ? (row) => deletion.button(row, 'expense-delete') : undefined}
        opened={(row) => deletion.confirmation(row, `the ${row.category} expense of ${row.expenseDate}`)}
      />
    </section>
  );
}
