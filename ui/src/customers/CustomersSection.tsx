// The Customers section: the register paged by 100 with its search, sorts and repeat filter; one
// customer opened with his latest orders, each of which opens in the order detail; adding, editing
// and (administrators) deleting.

import { useRef, useState } from 'preact/hooks';
import { invoke } from '../bridge';
import { Field } from '../forms';
import { money } from '../money';
import { statusLabel } from '../pickup/pickup';
import { useOpenOrder } from '../pickup/useOpenOrder';
import type { ScreenProps } from '../screens';
import type { ActionReport } from '../shell/controller';
import { useDeletion } from '../shop/DeleteConfirmation';
import { presentTexts } from '../shop/input';
import { RecordForm, type FormField } from '../shop/RecordForm';
import { RecordList, type Column } from '../shop/RecordList';
import { useRecords } from '../shop/useRecords';
import { useRunner } from '../shop/useRunner';
import type { CustomerDetail, CustomerFields, CustomerRow, CustomerSort } from './types';

export const kPageSize = 100;
export const kCustomerAdded = 'Customer added.';
export const kCustomerUpdated = 'Customer updated.';
export const kCustomerDeleted = 'Customer deleted.';
export const kDiscountLock =
  'This customer has a discount, so only the administrator can change the name or mobile number.';

export const kSorts: readonly { value: CustomerSort; label: string }[] = [
  { value: 'name', label: 'By name' },
  { value: 'top', label: 'By amount billed' },
  { value: 'mostOrders', label: 'By number of orders' },
];

export const kCustomerTypes = [
  { value: 'regular', label: 'Regular' },
  { value: 'student', label: 'Student' },
  { value: 'hostel', label: 'Hostel' },
  { value: 'other', label: 'Other' },
] as const;

interface Draft {
  name: string;
  phone: string;
  alternatePhone: string;
  address: string;
  notes: string;
  customerType: string;
}

const kEmptyDraft: Draft = {
  name: '',
  phone: '',
  alternatePhone: '',
  address: '',
  notes: '',
  customerType: 'regular',
};

function draftOf(row: CustomerRow): Draft {
  return {
    name: row.name,
    phone: row.phone,
    alternatePhone: row.alternatePhone ?? '',
    address: row.address ?? '',
    notes: row.notes ?? '',
    customerType: row.customerType,
  };
}

/** The `input` of add and edit: name and phone trimmed, the optional texts left out when empty. */
export function customerInput(draft: Draft): CustomerFields {
  return {
    name: draft.name.trim(),
    phone: draft.phone.trim(),
    ...presentTexts({
      alternatePhone: draft.alternatePhone,
      address: draft.address,
      notes: draft.notes,
    }),
    customerType: draft.customerType,
  };
}

/** The customer's fields; `locked` keeps the name and mobile number as they are. */
function customerFields(locked: boolean): FormField<Draft>[] {
  return [
    { key: 'name', label: 'Name', testId: 'customer-name', disabled: locked },
    { key: 'phone', label: 'Mobile number', testId: 'customer-phone', kind: 'tel', disabled: locked },
    { key: 'alternatePhone', label: 'Alternate number', testId: 'customer-alternate' },
    { key: 'customerType', label: 'Type', testId: 'customer-type', kind: 'choice', options: kCustomerTypes },
    { key: 'address', label: 'Address', testId: 'customer-address', kind: 'lines', maxLength: 300 },
    { key: 'notes', label: 'Notes', testId: 'customer-notes', kind: 'lines', maxLength: 500 },
  ];
}

const kColumns: readonly Column<CustomerRow>[] = [
  { header: 'Name', cell: (row) => row.name, testId: 'customer-row-name' },
  { header: 'Code', cell: (row) => row.customerCode, oneLine: true },
  { header: 'Mobile', cell: (row) => row.phone, oneLine: true },
  { header: 'Orders', cell: (row) => row.orderCount, oneLine: true },
  { header: 'Billed', cell: (row) => money(row.billedMinor), testId: 'customer-row-billed', oneLine: true },
];

export function CustomersSection({ shell, account }: ScreenProps) {
  const isAdmin = account.role === 'admin';
  const runner = useRunner(shell);
  const [search, setSearch] = useState('');
  const [sort, setSort] = useState<CustomerSort>('name');
  const [repeatOnly, setRepeatOnly] = useState(false);
  const [page, setPage] = useState(0);
  const listed = useRecords(shell, {
    fetch: () =>
      invoke<CustomerRow[]>('counter_list_customers', {
        search: search.trim(),
        offset: page * kPageSize,
        limit: kPageSize + 1,
        filter: { sort, repeatOnly },
      }),
    deps: [page, search, sort, repeatOnly],
    // A later page that has emptied (customers deleted meanwhile) steps back one page.
    accept: (rows) => {
      if (page === 0 || rows.length > 0) return true;
      setPage(page - 1);
      return false;
    },
  });
  const rows = listed.value === null ? null : listed.value.slice(0, kPageSize);
  const hasNext = (listed.value?.length ?? 0) > kPageSize;
  const [detail, setDetail] = useState<CustomerDetail | null>(null);
  // The form: null when closed, else the customer being edited (null id for a new one).
  const [editing, setEditing] = useState<{ id: string | null; locked: boolean } | null>(null);
  const [draft, setDraft] = useState<Draft>(kEmptyDraft);
  const detailRequest = useRef(0);
  const deletion = useDeletion<CustomerRow>(
    shell,
    runner,
    async (row, reason) => {
      await invoke('counter_delete_customer', { customerId: row.id, reason });
      return kCustomerDeleted;
    },
    async (report) => {
      setDetail(null);
      await listed.reload(report);
    },
  );

  // Changing the search or a filter goes back to the first page.
  const refilter = (change: () => void) => {
    change();
    setPage(0);
  };

  const open = async (id: string, report: ActionReport = shell.beginAction()) => {
    const request = ++detailRequest.current;
    try {
      const found = await invoke<CustomerDetail | null>('counter_get_customer', { customerId: id });
      if (report.current() && request === detailRequest.current) {
        setDetail(found);
        deletion.close();
      }
    } catch (failure) {
      report.fail(failure);
    }
  };

  const startAdd = () => {
    setEditing({ id: null, locked: false });
    setDraft(kEmptyDraft);
  };

  const startEdit = (row: CustomerRow) => {
    setEditing({ id: row.id, locked: !isAdmin && row.hasDiscountRule });
    setDraft(draftOf(row));
  };

  const save = () => {
    if (!editing) return;
    let saved: CustomerRow | null = null;
    runner.submit(
      'save',
      { input: customerInput(draft) },
      async (input) => {
        if (editing.id === null) {
          saved = await invoke<CustomerRow>('counter_create_customer', { input });
          return kCustomerAdded;
        }
        saved = await invoke<CustomerRow>('counter_update_customer', {
          customerId: editing.id,
          input,
        });
        return kCustomerUpdated;
      },
      async (report) => {
        setEditing(null);
        if (saved) await open(saved.id, report);
        await listed.reload(report);
      },
    );
  };

  const selected = detail?.customer ?? null;

  // Back from an order returns to this customer, read again for what was done on the order.
  const opened = useOpenOrder(shell, account, {
    onBack: () => {
      if (selected) void open(selected.id);
    },
  });
  if (opened.detail !== null) return opened.detail;

  return (
    <section class="shop customers">
      <h1>Customers</h1>
      <div class="toolbar">
        <Field
          spec={{ label: 'Search', testId: 'customers-search', kind: 'search' }}
          value={search}
          onValue={(value) => refilter(() => setSearch(value))}
        />
        <Field
          spec={{ label: 'Sort', testId: 'customers-sort', kind: 'choice', options: kSorts }}
          value={sort}
          onValue={(value) => refilter(() => setSort(value as CustomerSort))}
        />
        <label class="check">
          <input
            type="checkbox"
            checked={repeatOnly}
            onChange={(event) => {
              const value = event.currentTarget.checked;
              refilter(() => setRepeatOnly(value));
            }}
            data-testid="customers-repeat-only"
          />
          <span>Repeat customers only</span>
        </label>
        <button type="button" onClick={startAdd} data-testid="customers-add">
          Add customer
        </button>
      </div>

      {editing && (
        <RecordForm
          testId="customer-form"
          title={editing.id === null ? 'Add customer' : 'Edit customer'}
          note={
            editing.locked && (
              <p class="muted" data-testid="customer-locked">
                {kDiscountLock}
              </p>
            )
          }
          fields={customerFields(editing.locked)}
          draft={draft}
          onDraft={setDraft}
          onSubmit={save}
          submit={{
            label: editing.id === null ? 'Add customer' : 'Save customer',
            testId: 'customer-save',
            busy: runner.busy('save'),
          }}
          cancel={{ testId: 'customer-cancel', onCancel: () => setEditing(null) }}
        />
      )}

      <div class="split">
        <div class="list-pane">
          <RecordList
            testId="customers-table"
            rows={rows}
            columns={kColumns}
            rowTestId="customer-row"
            idAttribute="data-customer-id"
            empty={{ text: 'No customers found.', testId: 'customers-empty' }}
            selectedId={selected?.id ?? null}
            onOpen={(row) => void open(row.id)}
          />
          <div class="pager">
            <button
              type="button"
              disabled={page === 0}
              onClick={() => setPage(page - 1)}
              data-testid="customers-previous"
            >
              Previous
            </button>
            <span data-testid="customers-page">Page {page + 1}</span>
            <button
              type="button"
              disabled={!hasNext}
              onClick={() => setPage(page + 1)}
              data-testid="customers-next"
            >
              Next
            </button>
          </div>
        </div>

        {selected && detail && (
          <div class="detail-pane" data-testid="customer-detail">
            <h2 data-testid="customer-detail-name">{selected.name}</h2>
            <dl>
              <dt>Code</dt>
              <dd>{selected.customerCode}</dd>
              <dt>Mobile</dt>
              <dd>{selected.phone}</dd>
              {selected.alternatePhone && (
                <>
                  <dt>Alternate</dt>
                  <dd>{selected.alternatePhone}</dd>
                </>
              )}
              <dt>Type</dt>
              <dd>{kCustomerTypes.find((t) => t.value === selected.customerType)?.label}</dd>
              {selected.address && (
                <>
                  <dt>Address</dt>
                  <dd class="multiline">{selected.address}</dd>
                </>
              )}
              {selected.notes && (
                <>
                  <dt>Notes</dt>
                  <dd class="multiline" data-testid="customer-detail-notes">
                    {selected.notes}
                  </dd>
                </>
              )}
              <dt>Orders</dt>
              <dd>{selected.orderCount}</dd>
              <dt>Billed</dt>
              <dd data-testid="customer-detail-billed">{money(selected.billedMinor)}</dd>
            </dl>
            <div class="actions">
              <button type="button" onClick={() => startEdit(selected)} data-testid="customer-edit">
                Edit
              </button>
              {isAdmin && deletion.button(selected, 'customer-delete')}
            </div>
            {deletion.confirmation(selected, selected.name)}
            <h2>Recent orders</h2>
            {detail.recentOrders.length === 0 ? (
              <p class="muted">No orders yet.</p>
            ) : (
              <ul class="recent-orders" data-testid="customer-orders">
                {detail.recentOrders.map((order) => (
                  <li key={order.id} data-testid="customer-order">
                    <button
                      type="button"
                      class="link"
                      onClick={() => void opened.open(order.id)}
                      data-testid={`customer-order-open-${order.id}`}
                    >
                      <strong>{order.orderNumber}</strong>
                    </button>{' '}
                    <span data-testid="customer-order-status">{statusLabel(order.status)}</span>{' '}
                    <span data-testid="customer-order-total">{money(order.totalMinor)}</span>
                    {order.balanceMinor !== 0 && (
                      <span data-testid="customer-order-balance"> (balance {money(order.balanceMinor)})</span>
                    )}
                    <div class="muted">{order.itemsText}</div>
                  </li>
                ))}
              </ul>
            )}
          </div>
        )}
      </div>
    </section>
  );
}
