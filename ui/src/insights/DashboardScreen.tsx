// Dashboard (administrators): today and this month at a glance, the last 14 days drawn as a chart,
// and the latest orders, each of which opens in the order detail.

import { useEffect, useRef, useState } from 'preact/hooks';
import { invoke } from '../bridge';
import { money } from '../money';
import { statusLabel } from '../pickup/pickup';
import { useOpenOrder } from '../pickup/useOpenOrder';
import type { ScreenProps } from '../screens';
import { addDays } from './period';
import { openSales } from './salesRequest';
import { SeriesChart } from './SeriesChart';
import { shopTime, type DashboardOverview, type SalesSeries } from './types';

/** The filter of the dashboard's chart: the 14 shop days ending with today. */
export function fortnight(todayDate: string) {
  return { from: `${addDays(todayDate, -13)}T00:00`, to: `${addDays(todayDate, 1)}T00:00` };
}

/** This month's profit: the summary's own, else what was kept less the expenses. */
export function monthProfit(overview: DashboardOverview): number {
  const month = overview.monthToDate;
  return month.profitMinor ?? month.netCollectedMinor - month.expensesMinor;
}

function Card(props: { label: string; value: string; detail?: string; testId: string; onOpen?: () => void }) {
  const body = (
    <>
      <span class="card-label">{props.label}</span>
      <strong data-testid={`${props.testId}-value`}>{props.value}</strong>
      {props.detail !== undefined && <span class="muted">{props.detail}</span>}
    </>
  );
  return props.onOpen ? (
    <button type="button" class="figure" onClick={props.onOpen} data-testid={props.testId}>
      {body}
    </button>
  ) : (
    <div class="figure" data-testid={props.testId}>
      {body}
    </div>
  );
}

export function DashboardScreen({ shell, account }: ScreenProps) {
  const [overview, setOverview] = useState<DashboardOverview | null>(null);
  const [series, setSeries] = useState<SalesSeries | null>(null);
  const request = useRef(0);

  const load = async () => {
    const report = shell.beginAction();
    const mine = ++request.current;
    try {
      const answer = await invoke<DashboardOverview>('counter_dashboard_overview');
      if (!report.current() || mine !== request.current) return;
      setOverview(answer);
      const points = await invoke<SalesSeries>('counter_sales_series', {
        filter: fortnight(answer.todayDate),
        bucket: 'day',
      });
      if (report.current() && mine === request.current) setSeries(points);
    } catch (failure) {
      report.fail(failure);
    }
  };

  useEffect(() => {
    void load();
  }, []);

  // Back from an order shows the figures again with what was done on it (a payment, an edit).
  const { open, detail } = useOpenOrder(shell, account, { onBack: () => void load() });
  if (detail !== null) return detail;
  if (overview === null) return <p class="muted">Loading the dashboard…</p>;
  const today = overview.today;
  const month = overview.monthToDate;
  return (
    <section class="insights dashboard">
      <h1>Dashboard</h1>
      <div class="actions">
        <span class="muted">Shop date {overview.todayDate}</span>
        <button type="button" onClick={() => void load()} data-testid="dashboard-refresh">
          Refresh
        </button>
      </div>
      <h2>Today</h2>
      <div class="figures">
        <Card
          label="Orders"
          value={String(today.orders)}
          detail={`${today.pieces} pieces`}
          testId="today-orders"
          onOpen={() => openSales(shell, { preset: 'today', tab: 'orders' })}
        />
        <Card
          label="Billed"
          value={money(today.netBilledMinor)}
          detail={`${money(today.discountMinor)} discount`}
          testId="today-billed"
        />
        <Card
          label="Collected"
          value={money(today.collectedMinor)}
          detail={`${money(today.refundedMinor)} refunded`}
          testId="today-collected"
          onOpen={() => openSales(shell, { preset: 'today', tab: 'transactions' })}
        />
        <Card
          label="To collect"
          value={money(overview.receivable.minor)}
          detail={`${overview.receivable.orders} ${overview.receivable.orders === 1 ? 'order' : 'orders'} with a balance`}
          testId="today-receivable"
        />
        <Card label="Low stock" value={String(overview.lowStockCount)} detail="items" testId="today-low-stock" />
      </div>
      <h2>This month</h2>
      <div class="figures">
        <Card
          label="Orders"
          value={String(month.orders)}
          testId="month-orders"
          onOpen={() => openSales(shell, { preset: 'month', tab: 'orders' })}
        />
        <Card label="Billed" value={money(month.netBilledMinor)} testId="month-billed" />
        <Card
          label="Collected"
          value={money(month.collectedMinor)}
          testId="month-collected"
          onOpen={() => openSales(shell, { preset: 'month', tab: 'transactions' })}
        />
        <Card label="Expenses" value={money(month.expensesMinor)} testId="month-expenses" />
        <Card label="Profit" value={money(monthProfit(overview))} testId="month-profit" />
      </div>
      <h2>Last 14 days</h2>
      {series === null ? <p class="muted">Loading…</p> : <SeriesChart points={series.points} testId="dashboard-chart" />}
      <h2>Recent orders</h2>
      <table class="report-table" data-testid="recent-orders">
        <thead>
          <tr>
            <th>Bill</th>
            <th>Customer</th>
            <th>Received</th>
            <th>Status</th>
            <th>Total</th>
            <th>Balance</th>
          </tr>
        </thead>
        <tbody>
          {overview.recentOrders.map((order) => (
            <tr key={order.id} data-testid="recent-order">
              <td>
                <button
                  type="button"
                  class="link"
                  onClick={() => void open(order.id)}
                  data-testid={`recent-order-open-${order.id}`}
                >
                  {order.orderNumber}
                </button>
              </td>
              <td>{order.customerName}</td>
              <td>{shopTime(order.receivedAt)}</td>
              <td data-testid="recent-order-status">{statusLabel(order.status)}</td>
              <td class="amount">{money(order.totalMinor)}</td>
              <td class="amount">{money(order.balanceMinor)}</td>
            </tr>
          ))}
        </tbody>
      </table>
    </section>
  );
}
