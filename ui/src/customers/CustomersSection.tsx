// The Customers section: the register paged by 100 with its search, sorts and repeat filter; one
// customer opened with his latest orders, each of which opens in the order detail; adding, editing
// and (administrators) deleting.

import { useEffect, useRef, useState } from 'preact/hooks';
import { invoke } from '../bridge';
import { SubmitButton, TextField } from '../forms';
import { useOpenOrder } from '../pickup/useOpenOrder';
import type { ScreenProps } from '../screens';
import type { ActionReport } from '../shell/controller';
import { DeleteConfirmation } from '../shop/DeleteConfirmation';
import { formatRupees, presentTexts } from '../shop/input';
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

export function CustomersSection({ shell, account }: ScreenProps) {
  const isAdmin = account.role === 'admin';
  const runner = useRunner(shell);
  const [search, setSearch] = useState('');
  const [sort, setSort] = useState<CustomerSort>('name');
  const [repeatOnly, setRepeatOnly] = useState(false);
  const [page, setPage] = useState(0);
  const [rows, setRows] = useState<CustomerRow[] | null>(null);
  const [hasNext, setHasNext] = useState(false);
  const [detail, setDetail] = useState<CustomerDetail | null>(null);
  // The form: null when closed, else the customer being edited (null id for a new one).
  const [editing, setEditing] = useState<{ id: string | null; locked: boolean } | null>(null);
  const [draft, setDraft] = useState<Draft>(kEmptyDraft);
  const [deleting, setDeleting] = useState(false);
  const listRequest = useRef(0);
  const detailRequest = useRef(0);

  const load = async (at: number, report: ActionReport = shell.beginAction()) => {
    const request = ++listRequest.current;
    try {
      const listed = await invoke<CustomerRow[]>('counter_list_customers', {
        search: search.trim(),
        offset: at * kPageSize,
        limit: kPageSize + 1,
        filter: { sort, repeatOnly },
      });
      if (!report.current() || request !== listRequest.current) return;
      // A later page that has emptied (customers deleted meanwhile) steps back one page.
      if (at > 0 && listed.length === 0) {
        setPage(at - 1);
        return;
      }
      setRows(listed.slice(0, kPageSize));
      setHasNext(listed.length > kPageSize);
    } catch (failure) {
      report.fail(failure);
    }
  };

  useEffect(() => {
    void load(page);
  }, [page, search, sort, repeatOnly]);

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
        setDeleting(false);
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

  const save = (event: Event) => {
    event.preventDefault();
    if (!editing) return;
    const input = customerInput(draft);
    let saved: CustomerRow | null = null;
    void runner.run(
      'save',
      async () => {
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
        await load(page, report);
      },
    );
  };

  const remove = (row: CustomerRow, reason: string) =>
    void runner.run(
      'delete',
      async () => {
        await invoke('counter_delete_customer', { customerId: row.id, reason });
        return kCustomerDeleted;
      },
      async (report) => {
        setDeleting(false);
        setDetail(null);
        await load(page, report);
      },
    );

  const field = (key: keyof Draft) => ({
    value: draft[key],
    onValue: (value: string) => setDraft({ ...draft, [key]: value }),
  });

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
        <label class="field">
          <span>Search</span>
          <input
            type="search"
            autocomplete="off"
            value={search}
            onInput={(event) => {
              const value = event.currentTarget.value;
              refilter(() => setSearch(value));
            }}
            data-testid="customers-search"
          />
        </label>
        <label class="field">
          <span>Sort</span>
          <select
            value={sort}
            onChange={(event) => {
              const value = event.currentTarget.value as CustomerSort;
              refilter(() => setSort(value));
            }}
            data-testid="customers-sort"
          >
            {kSorts.map((option) => (
              <option key={option.value} value={option.value}>
                {option.label}
              </option>
            ))}
          </select>
        </label>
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
        <form class="record-form" onSubmit={save} data-testid="customer-form">
          <h2>{editing.id === null ? 'Add customer' : 'Edit customer'}</h2>
          {editing.locked && (
            <p class="muted" data-testid="customer-locked">
              {kDiscountLock}
            </p>
          )}
          <label class="field">
            <span>Name</span>
            <input
              type="text"
              autocomplete="off"
              disabled={editing.locked}
              {...bindInput(field('name'))}
              data-testid="customer-name"
            />
          </label>
          <label class="field">
            <span>Mobile number</span>
            <input
              type="tel"
              autocomplete="off"
              disabled={editing.locked}
              {...bindInput(field('phone'))}
              data-testid="customer-phone"
            />
          </label>
          <TextField label="Alternate number" {...field('alternatePhone')} testId="customer-alternate" />
          <label class="field">
            <span>Type</span>
            <select
              value={draft.customerType}
              onChange={(event) => setDraft({ ...draft, customerType: event.currentTarget.value })}
              data-testid="customer-type"
            >
              {kCustomerTypes.map((option) => (
                <option key={option.value} value={option.value}>
                  {option.label}
                </option>
              ))}
            </select>
          </label>
          <label class="field">
            <span>Address</span>
            <textarea
              maxLength={300}
              {...bindInput(field('address'))}
              data-testid="customer-address"
            />
          </label>
          <label class="field">
            <span>Notes</span>
            <textarea maxLength={500} {...bindInput(field('notes'))} data-testid="customer-notes" />
          </label>
          <SubmitButton disabled={runner.busy('save')} testId="customer-save">
            {editing.id === null ? 'Add customer' : 'Save customer'}
          </SubmitButton>
          <button type="button" onClick={() => setEditing(null)} data-testid="customer-cancel">
            Cancel
          </button>
        </form>
      )}

      <div class="split">
        <div class="list-pane">
          {rows !== null && rows.length === 0 && (
            <p class="muted" data-testid="customers-empty">
              No customers found.
            </p>
          )}
          <table class="records" data-testid="customers-table">
            <thead>
              <tr>
                <th>Name</th>
                <th>Code</th>
                <th>Mobile</th>
                <th>Orders</th>
                <th>Billed</th>
              </tr>
            </thead>
            <tbody>
              {(rows ?? []).map((row) => (
                <tr
                  key={row.id}
                  class={selected?.id === row.id ? 'selected' : undefined}
                  onClick={() => void open(row.id)}
                  data-testid="customer-row"
                  data-customer-id={row.id}
                >
                  <td data-testid="customer-row-name">{row.name}</td>
                  <td>{row.customerCode}</td>
                  <td>{row.phone}</td>
                  <td>{row.orderCount}</td>
                  <td>{formatRupees(row.billedMinor)}</td>
                </tr>
              ))}
            </tbody>
          </table>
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
              <dd>{formatRupees(selected.billedMinor)}</dd>
            </dl>
            <div class="actions">
              <button type="button" onClick={() => startEdit(selected)} data-testid="customer-edit">
                Edit
              </button>
              {isAdmin && (
                <button
                  type="button"
                  class="danger"
                  onClick={() => setDeleting(true)}
                  data-testid="customer-delete"
                >
                  Delete
                </button>
              )}
            </div>
            {deleting && (
              <DeleteConfirmation
                name={selected.name}
                busy={runner.busy('delete')}
                onConfirm={(reason) => remove(selected, reason)}
                onRefuse={(sentence) => shell.beginAction().fail(sentence)}
                onKeep={() => setDeleting(false)}
              />
            )}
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
                    <span>{order.status}</span>{' '}
                    <span>{formatRupees(order.totalMinor)}</span>
                    {order.balanceMinor !== 0 && (
                      <span> (balance {formatRupees(order.balanceMinor)})</span>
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

function bindInput({ value, onValue }: { value: string; onValue: (value: string) => void }) {
  return {
    value,
    onInput: (event: Event) => onValue((event.currentTarget as HTMLInputElement).value),
  };
}
