// Orders / Pickup: the work-queue segments, the search with its debounce, the rows grouped by day
// of receipt, "Load more", the owner's trash requests, and the order detail opened from a row.

import { useEffect, useRef, useState } from 'preact/hooks';
import { invoke } from '../bridge';
import type { ScreenProps } from '../screens';
import { OrderBillPreview } from './OrderPrints';
import { money } from '../money';
import { billNumber, dayHeading, pickupState, searchQuery, stateClass } from './pickup';
import { TrashControl } from './TrashControl';
import type { OrderSummary, QueueCounts, TrashRequest } from './types';
import { useOpenOrder } from './useOpenOrder';

export const kPageSize = 50;
export const kSearchDelayMs = 180;
export { kOrderGone } from './useOpenOrder';
export const kTypeMore = 'Type at least 2 characters.';

type Segment = 'open' | 'collected' | 'all';
const kSegments: readonly { id: Segment; label: string; empty: string }[] = [
  { id: 'open', label: 'Not collected', empty: 'Every order has been collected.' },
  { id: 'collected', label: 'Collected', empty: 'No order has been collected yet.' },
  { id: 'all', label: 'All', empty: 'No orders yet.' },
];
const kNoMatch = 'No order matches. Check the number or search by phone.';

/** The filter a search sends: "all" whenever there is a query, else the segment. */
export function searchFilter(query: string, segment: Segment): string {
  return query.trim() === '' ? segment : 'all';
}

export function OrdersScreen({ shell, account }: ScreenProps) {
  const [segment, setSegment] = useState<Segment>('open');
  // A customer link of an order opened in another section opens this one searching that number.
  const [query, setQuery] = useState(() => shell.takeOrderSearch() ?? '');
  const [counts, setCounts] = useState<QueueCounts | null>(null);
  const [rows, setRows] = useState<OrderSummary[] | null>(null);
  const [requests, setRequests] = useState<TrashRequest[]>([]);
  const [reload, setReload] = useState(0);
  const request = useRef(0);

  const loadCounts = () => {
    invoke<QueueCounts>('counter_order_queue_counts').then(setCounts, (failure) =>
      shell.beginAction().fail(failure),
    );
    if (account.role === 'admin') {
      invoke<TrashRequest[]>('counter_list_trash_requests').then(setRequests, (failure) =>
        shell.beginAction().fail(failure),
      );
    }
  };
  useEffect(loadCounts, [reload]);

  const fetchPage = (offset: number, append: boolean) => {
    const text = searchQuery(query);
    const mine = ++request.current;
    invoke<OrderSummary[]>('counter_search_orders', {
      query: text,
      offset,
      limit: kPageSize,
      filter: searchFilter(text, segment),
    }).then(
      (page) => {
        if (mine !== request.current) return;
        setRows((shown) => (append && shown ? [...shown, ...page] : page));
      },
      (failure) => {
        if (mine === request.current) shell.beginAction().fail(failure);
      },
    );
  };

  useEffect(() => {
    const text = query.trim();
    if ([...text].length === 1) {
      ++request.current;
      setRows(null);
      return;
    }
    if (text === '') {
      fetchPage(0, false);
      return;
    }
    const timer = setTimeout(() => fetchPage(0, false), kSearchDelayMs);
    return () => clearTimeout(timer);
  }, [query, segment, reload]);

  const refresh = () => setReload((n) => n + 1);

  // An order just moved to the trash leaves the rows at once; the search that follows may take a
  // moment (or, for a typed query, wait for its delay) and must not leave its trash button on screen.
  const dropRow = (orderId: string) => setRows((shown) => shown && shown.filter((row) => row.id !== orderId));

  const searchByPhone = (phone: string) => setQuery(phone);

  const { open, detail } = useOpenOrder(shell, account, {
    onBack: refresh,
    onSearchPhone: searchByPhone,
    onTrashed: dropRow,
  });
  if (detail !== null) return detail;

  const tooShort = [...query.trim()].length === 1;
  const groups: { heading: string; rows: OrderSummary[] }[] = [];
  const now = Date.now();
  for (const row of rows ?? []) {
    const heading = dayHeading(row.receivedAt, now);
    const last = groups[groups.length - 1];
    if (last && last.heading === heading) last.rows.push(row);
    else groups.push({ heading, rows: [row] });
  }
  const emptyText = query.trim() === '' ? kSegments.find((s) => s.id === segment)!.empty : kNoMatch;

  return (
    <section class="orders" data-testid="orders-screen">
      <h1>Orders / Pickup</h1>
      <div class="tabs" role="tablist">
        {kSegments.map((candidate) => (
          <button
            type="button"
            role="tab"
            key={candidate.id}
            aria-selected={candidate.id === segment}
            onClick={() => setSegment(candidate.id)}
            data-testid={`segment-${candidate.id}`}
          >
            {candidate.label} {counts ? `(${counts[candidate.id]})` : ''}
          </button>
        ))}
      </div>
      <form
        onSubmit={(event) => {
          event.preventDefault();
          if (rows && rows.length === 1) void open(rows[0].id);
        }}
      >
        <label class="field">
          <span>Search tag, bill, phone or name</span>
          <input
            type="search"
            autocomplete="off"
            value={query}
            onInput={(event) => setQuery(event.currentTarget.value)}
            data-testid="order-search"
          />
        </label>
      </form>
      {account.role === 'admin' && requests.length > 0 && (
        <div class="trash-requests" data-testid="trash-requests">
          <h2>Trash requests</h2>
          {requests.map((item) => (
            <div class="trash-request" key={item.orderId} data-testid={`trash-request-row-${item.orderId}`}>
              <span class="order-number">{billNumber(item.orderNumber)}</span> <span>{item.customerName}</span>{' '}
              <span class="amount">{money(item.totalMinor)}</span> <span class="reason">{item.reason}</span>{' '}
              <span class="muted">{item.requestedBy}</span>
              <button
                type="button"
                onClick={() => {
                  const report = shell.beginAction();
                  invoke('counter_trash_order', { orderId: item.orderId }).then(() => {
                    report.notify(`Order ${item.orderNumber} moved to the trash.`);
                    dropRow(item.orderId);
                    refresh();
                  }, report.fail);
                }}
              >
                Move to trash
              </button>
              <button
                type="button"
                onClick={() => {
                  const report = shell.beginAction();
                  invoke('counter_dismiss_trash_request', { orderId: item.orderId }).then(refresh, report.fail);
                }}
              >
                Keep bill
              </button>
            </div>
          ))}
        </div>
      )}
      {tooShort ? (
        <p data-testid="orders-hint">{kTypeMore}</p>
      ) : rows !== null && rows.length === 0 ? (
        <p data-testid="orders-empty">{emptyText}</p>
      ) : (
        groups.map((group) => (
          <div class="day-group" key={group.heading}>
            <h2>{group.heading}</h2>
            {group.rows.map((row) => (
              <div class="order-row" key={row.id} data-testid={`order-row-${row.id}`}>
                <div class="order-main">
                  <button
                    type="button"
                    class="link order-number"
                    onClick={() => void open(row.id)}
                    data-testid={`open-${row.id}`}
                  >
                    {billNumber(row.orderNumber)}
                  </button>
                  <span class={`pickup-state ${stateClass(row)}`}>{pickupState(row)}</span>
                  <button
                    type="button"
                    class="link"
                    onClick={() => searchByPhone(row.customerPhone)}
                  >
                    {row.customerName}
                  </button>
                  <span class="order-items">
                    {row.matchReason && <span class="reason">{row.matchReason}</span>} {row.itemsText}
                  </span>
                </div>
                <div class="order-money">
                  <span class="amount">{money(row.totalMinor)}</span>
                  {row.status !== 'cancelled' && row.balanceMinor > 0 && (
                    <span class="due">{money(row.balanceMinor)} due</span>
                  )}
                </div>
                <div class="order-actions">
                  <OrderBillPreview shell={shell} orderId={row.id} label="Preview" testId={`preview-${row.id}`} />
                  <TrashControl
                    shell={shell}
                    account={account}
                    orderId={row.id}
                    orderNumber={row.orderNumber}
                    onDone={(trashed) => {
                      if (trashed) dropRow(row.id);
                      refresh();
                    }}
                  />
                </div>
              </div>
            ))}
          </div>
        ))
      )}
      {rows !== null && rows.length > 0 && rows.length % kPageSize === 0 && (
        <button type="button" onClick={() => fetchPage(rows.length, true)} data-testid="load-more">
          Load more
        </button>
      )}
    </section>
  );
}
