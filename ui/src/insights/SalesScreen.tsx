// Sales (administrators): a period with its staff, method and search filters; the summary and the
// graph; the orders and the payments of the period in pages of 25.

import { useEffect, useRef, useState } from 'preact/hooks';
import { invoke } from '../bridge';
import { paymentMethodLabel, statusLabel } from '../pickup/pickup';
import type { ScreenProps } from '../screens';
import {
  allowedBuckets,
  bucketFor,
  minutesOf,
  money,
  periodProblem,
  presetRange,
  shopDate,
  showing,
  type Bucket,
  type PeriodPreset,
  type Range,
} from './period';
import { takeSalesRequest, type SalesTab } from './salesRequest';
import { SeriesChart } from './SeriesChart';
import {
  shopTime,
  type Page,
  type SalesOrderRow,
  type SalesSeries,
  type SalesSummary,
  type StaffOption,
  type TransactionRow,
} from './types';

export const kPageSize = 25;
export const kFilterMethods = ['cash', 'upi', 'card', 'bank_transfer', 'other'] as const;
const kPresets: { id: PeriodPreset; label: string }[] = [
  { id: 'today', label: 'Today' },
  { id: 'yesterday', label: 'Yesterday' },
  { id: 'last7', label: 'Last 7 days' },
  { id: 'month', label: 'This month' },
  { id: 'custom', label: 'Custom' },
];

export interface SalesFilterInput {
  range: Range;
  methods: string[];
  staffId: string;
  search: string;
}

/** The filter as the commands take it. */
export function filterToSend(input: SalesFilterInput) {
  const filter: Record<string, unknown> = {
    from: input.range.from,
    to: input.range.to,
    paymentMethods: kFilterMethods.filter((method) => input.methods.includes(method)),
    statuses: [],
    discountedOnly: false,
    includeCancelled: false,
  };
  if (input.staffId !== '') filter.staffId = input.staffId;
  const search = input.search.trim().slice(0, 100);
  if (search !== '') filter.search = search;
  return filter;
}

function Breakdown(props: { title: string; rows: [string, string][]; testId: string }) {
  return (
    <div class="breakdown" data-testid={props.testId}>
      <h3>{props.title}</h3>
      {props.rows.length === 0 ? (
        <p class="muted">Nothing in this period.</p>
      ) : (
        <table class="report-table">
          <tbody>
            {props.rows.map(([label, value]) => (
              <tr key={label}>
                <td>{label}</td>
                <td class="amount">{value}</td>
              </tr>
            ))}
          </tbody>
        </table>
      )}
    </div>
  );
}

export function SalesScreen({ shell }: ScreenProps) {
  const wish = useRef(takeSalesRequest());
  const [preset, setPreset] = useState<PeriodPreset>(wish.current?.preset ?? 'today');
  const [custom, setCustom] = useState({ fromDate: '', fromTime: '00:00', toDate: '', toTime: '00:00' });
  const [range, setRange] = useState<Range>(() => presetRange(wish.current?.preset ?? 'today', shopDate(new Date())));
  const [methods, setMethods] = useState<string[]>([]);
  const [staffId, setStaffId] = useState('');
  const [searchText, setSearchText] = useState('');
  const [search, setSearch] = useState('');
  const [chosenBucket, setChosenBucket] = useState<Bucket | null>(null);
  const [tab, setTab] = useState<SalesTab>(wish.current?.tab ?? 'orders');
  const [offset, setOffset] = useState(0);
  const [staff, setStaff] = useState<StaffOption[]>([]);
  const [summary, setSummary] = useState<SalesSummary | null>(null);
  const [series, setSeries] = useState<SalesSeries | null>(null);
  const [orders, setOrders] = useState<Page<SalesOrderRow> | null>(null);
  const [money_, setMoney] = useState<Page<TransactionRow> | null>(null);
  const [reload, setReload] = useState(0);
  const summaryRequest = useRef(0);
  const listRequest = useRef(0);

  const span = (() => {
    const from = minutesOf(range.from);
    const to = minutesOf(range.to);
    return from !== null && to !== null ? to - from : 0;
  })();
  const bucket = bucketFor(span, chosenBucket);
  const filter = filterToSend({ range, methods, staffId, search });
  const filterKey = JSON.stringify(filter);

  useEffect(() => {
    const report = shell.beginAction();
    invoke<StaffOption[]>('counter_sales_staff_options').then(
      (options) => report.current() && setStaff(options),
      (failure) => report.fail(failure),
    );
  }, []);

  // The summary and the graph, whenever the filter or the bucket changes.
  useEffect(() => {
    if (periodProblem(range) !== null) return;
    const report = shell.beginAction();
    const mine = ++summaryRequest.current;
    Promise.all([
      invoke<SalesSummary>('counter_sales_summary', { filter }),
      invoke<SalesSeries>('counter_sales_series', { filter, bucket }),
    ]).then(
      ([answer, points]) => {
        if (!report.current() || mine !== summaryRequest.current) return;
        setSummary(answer);
        setSeries(points);
      },
      (failure) => report.fail(failure),
    );
  }, [filterKey, bucket, reload]);

  // The list of the open tab, whenever the filter, the tab or the page changes.
  useEffect(() => {
    if (periodProblem(range) !== null) return;
    const report = shell.beginAction();
    const mine = ++listRequest.current;
    const command = tab === 'orders' ? 'counter_sales_orders' : 'counter_sales_transactions';
    invoke<Page<SalesOrderRow> | Page<TransactionRow>>(command, { filter, offset, limit: kPageSize }).then(
      (page) => {
        if (!report.current() || mine !== listRequest.current) return;
        if (tab === 'orders') setOrders(page as Page<SalesOrderRow>);
        else setMoney(page as Page<TransactionRow>);
      },
      (failure) => report.fail(failure),
    );
  }, [filterKey, tab, offset, reload]);

  // A new filter goes back to the first page.
  const refilter = (change: () => void) => {
    change();
    setOffset(0);
  };

  const choosePreset = (id: PeriodPreset) => {
    refilter(() => {
      setPreset(id);
      if (id !== 'custom') setRange(presetRange(id, shopDate(new Date())));
    });
  };

  const applyCustom = (event: Event) => {
    event.preventDefault();
    const next = { from: `${custom.fromDate}T${custom.fromTime}`, to: `${custom.toDate}T${custom.toTime}` };
    const problem = periodProblem(next);
    const report = shell.beginAction();
    if (problem !== null) {
      report.fail(problem);
      return;
    }
    refilter(() => setRange(next));
  };

  const refresh = () => {
    if (preset !== 'custom') setRange(presetRange(preset, shopDate(new Date())));
    setReload((n) => n + 1);
  };

  const page = tab === 'orders' ? orders : money_;
  const count = page?.items.length ?? 0;

  return (
    <section class="section insights sales">
      <h1>Sales</h1>
      <div class="tabs" role="tablist">
        {kPresets.map((entry) => (
          <button
            type="button"
            role="tab"
            key={entry.id}
            aria-selected={entry.id === preset}
            onClick={() => choosePreset(entry.id)}
            data-testid={`sales-period-${entry.id}`}
          >
            {entry.label}
          </button>
        ))}
        <button type="button" onClick={refresh} data-testid="sales-refresh">
          Refresh
        </button>
      </div>
      {preset === 'custom' && (
        <form class="inline-form" onSubmit={applyCustom} data-testid="sales-custom">
          <label class="field compact">
            <span>From</span>
            <input
              type="date"
              value={custom.fromDate}
              onInput={(e) => setCustom({ ...custom, fromDate: (e.target as HTMLInputElement).value })}
              data-testid="sales-from-date"
            />
            <input
              type="time"
              value={custom.fromTime}
              onInput={(e) => setCustom({ ...custom, fromTime: (e.target as HTMLInputElement).value })}
              data-testid="sales-from-time"
            />
          </label>
          <label class="field compact">
            <span>Up to, not including</span>
            <input
              type="date"
              value={custom.toDate}
              onInput={(e) => setCustom({ ...custom, toDate: (e.target as HTMLInputElement).value })}
              data-testid="sales-to-date"
            />
            <input
              type="time"
              value={custom.toTime}
              onInput={(e) => setCustom({ ...custom, toTime: (e.target as HTMLInputElement).value })}
              data-testid="sales-to-time"
            />
          </label>
          <button type="submit" data-testid="sales-custom-apply">
            Show
          </button>
        </form>
      )}
      <p class="muted" data-testid="sales-range">
        {range.from.replace('T', ' ')} to {range.to.replace('T', ' ')}
      </p>
      <div class="sales-filters">
        <label class="field compact">
          <span>Staff</span>
          <select
            value={staffId}
            onChange={(e) => refilter(() => setStaffId((e.target as HTMLSelectElement).value))}
            data-testid="sales-staff"
          >
            <option value="">All staff</option>
            {staff.map((option) => (
              <option key={option.id} value={option.id}>
                {option.fullName}
              </option>
            ))}
          </select>
        </label>
        {kFilterMethods.map((method) => (
          <label class="switch" key={method}>
            <input
              type="checkbox"
              checked={methods.includes(method)}
              onChange={(e) => {
                const on = (e.target as HTMLInputElement).checked;
                refilter(() => setMethods(on ? [...methods, method] : methods.filter((m) => m !== method)));
              }}
              data-testid={`sales-method-${method}`}
            />
            {paymentMethodLabel(method)}
          </label>
        ))}
        <form
          class="inline-form"
          onSubmit={(e) => {
            e.preventDefault();
            refilter(() => setSearch(searchText));
          }}
          data-testid="sales-search-form"
        >
          <input
            value={searchText}
            maxLength={100}
            placeholder="Bill number, name or phone"
            onInput={(e) => setSearchText((e.target as HTMLInputElement).value)}
            data-testid="sales-search"
          />
          <button type="submit">Search</button>
        </form>
      </div>
      {summary && (
        <div class="figures" data-testid="sales-summary">
          <div class="figure">
            <span class="card-label">Orders</span>
            <strong data-testid="sales-orders">{summary.orders}</strong>
          </div>
          <div class="figure">
            <span class="card-label">Billed</span>
            <strong data-testid="sales-billed">{money(summary.netBilledMinor)}</strong>
            <span class="muted">{money(summary.averageOrderMinor)} per order</span>
          </div>
          <div class="figure">
            <span class="card-label">Discounts</span>
            <strong>{money(summary.discountMinor)}</strong>
          </div>
          <div class="figure">
            <span class="card-label">Collected</span>
            <strong data-testid="sales-collected">{money(summary.collectedMinor)}</strong>
            <span class="muted">{money(summary.refundedMinor)} refunded</span>
          </div>
          <div class="figure">
            <span class="card-label">Expenses</span>
            <strong>{money(summary.expensesMinor)}</strong>
          </div>
          <div class="figure">
            <span class="card-label">Profit</span>
            {summary.profitMinor === null ? (
              <>
                <strong data-testid="sales-profit">—</strong>
                <span class="muted">Not shown while filters are on</span>
              </>
            ) : (
              <strong data-testid="sales-profit">{money(summary.profitMinor)}</strong>
            )}
          </div>
        </div>
      )}
      <div class="graph-bar">
        <span>Graph by</span>
        {allowedBuckets(span).map((choice) => (
          <button
            type="button"
            key={choice}
            aria-pressed={choice === bucket}
            onClick={() => setChosenBucket(choice)}
            data-testid={`sales-bucket-${choice}`}
          >
            {choice === 'hour' ? 'Hour' : choice === 'day' ? 'Day' : 'Month'}
          </button>
        ))}
      </div>
      {series && <SeriesChart points={series.points} testId="sales-chart" />}
      {summary && (
        <div class="breakdowns">
          <Breakdown
            title="By payment method"
            testId="sales-by-method"
            rows={summary.byMethod.map((row) => [paymentMethodLabel(row.method), money(row.collectedMinor)])}
          />
          <Breakdown
            title="By staff"
            testId="sales-by-staff"
            rows={summary.byStaff.map((row) => [row.name ?? 'Former account', money(row.netBilledMinor)])}
          />
          <Breakdown
            title="By service"
            testId="sales-by-service"
            rows={summary.byService.map((row) => [`${row.service} (${row.pieces})`, money(row.amountMinor)])}
          />
        </div>
      )}
      <div class="tabs" role="tablist">
        {(['orders', 'transactions'] as const).map((id) => (
          <button
            type="button"
            role="tab"
            key={id}
            aria-selected={id === tab}
            onClick={() => {
              if (id === tab) return;
              setTab(id);
              setOffset(0);
            }}
            data-testid={`sales-tab-${id}`}
          >
            {id === 'orders' ? 'Orders' : 'Payments'}
          </button>
        ))}
      </div>
      {tab === 'orders' && orders && (
        <table class="report-table" data-testid="sales-order-list">
          <thead>
            <tr>
              <th>Bill</th>
              <th>Customer</th>
              <th>Received</th>
              <th>Status</th>
              <th>Total</th>
              <th>Paid</th>
              <th>Balance</th>
            </tr>
          </thead>
          <tbody>
            {orders.items.map((row) => (
              <tr key={row.id} data-testid="sales-order-row">
                <td>{row.orderNumber}</td>
                <td>{row.customerName}</td>
                <td>{shopTime(row.receivedAt)}</td>
                <td data-testid="sales-order-status">{statusLabel(row.status)}</td>
                <td class="amount">{money(row.totalMinor)}</td>
                <td class="amount">{money(row.paidMinor)}</td>
                <td class="amount">{money(row.balanceMinor)}</td>
              </tr>
            ))}
          </tbody>
        </table>
      )}
      {tab === 'transactions' && money_ && (
        <table class="report-table" data-testid="sales-payment-list">
          <thead>
            <tr>
              <th>When</th>
              <th>Bill</th>
              <th>Customer</th>
              <th>Method</th>
              <th>Amount</th>
              <th>Staff</th>
              <th>Note</th>
            </tr>
          </thead>
          <tbody>
            {money_.items.map((row) => (
              <tr key={`${row.id}-${row.kind}`} data-testid="sales-payment-row">
                <td>{shopTime(row.at)}</td>
                <td>{row.orderNumber}</td>
                <td>{row.customerName}</td>
                <td data-testid="sales-payment-method">{paymentMethodLabel(row.method)}</td>
                <td class="amount">{money(row.kind === 'refund' ? -row.amountMinor : row.amountMinor)}</td>
                <td>{row.staffName ?? 'Former account'}</td>
                <td>
                  {row.kind === 'refund'
                    ? `Voided by ${row.voidedByName ?? 'Former account'}: ${row.voidReason ?? ''}`
                    : ''}
                </td>
              </tr>
            ))}
          </tbody>
        </table>
      )}
      <div class="pager">
        <span data-testid="sales-showing">{showing(offset, count, page?.total ?? 0)}</span>
        <button
          type="button"
          disabled={offset === 0}
          onClick={() => setOffset(Math.max(0, offset - kPageSize))}
          data-testid="sales-previous"
        >
          Previous
        </button>
        <button
          type="button"
          disabled={page === null || offset + count >= page.total}
          onClick={() => setOffset(offset + kPageSize)}
          data-testid="sales-next"
        >
          Next
        </button>
      </div>
    </section>
  );
}
