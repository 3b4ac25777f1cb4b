// What the report commands answer, as far as the insight screens read it.

import type { ChartPoint } from './chart';

export interface MethodBreakdown {
  method: string;
  collectedMinor: number;
  refundedMinor: number;
  payments: number;
}

export interface StaffBreakdown {
  staffId: string;
  name: string | null;
  orders: number;
  netBilledMinor: number;
  collectedMinor: number;
  refundedMinor: number;
}

export interface ServiceBreakdown {
  service: string;
  pieces: number;
  amountMinor: number;
}

export interface SalesSummary {
  orders: number;
  pieces: number;
  grossMinor: number;
  discountMinor: number;
  netBilledMinor: number;
  averageOrderMinor: number;
  collectedMinor: number;
  refundedMinor: number;
  netCollectedMinor: number;
  cancelledCount: number;
  cancelledMinor: number;
  expensesMinor: number;
  profitMinor: number | null;
  byMethod: MethodBreakdown[];
  byStaff: StaffBreakdown[];
  byService: ServiceBreakdown[];
}

export interface SalesSeries {
  bucket: string;
  points: ChartPoint[];
}

export interface SalesOrderRow {
  id: string;
  orderNumber: string;
  receivedAt: string;
  customerName: string;
  customerPhone: string;
  status: string;
  pieceCount: number;
  totalMinor: number;
  paidMinor: number;
  balanceMinor: number;
  methods: string[];
  staffName: string | null;
  cancelledAt: string | null;
}

export interface TransactionRow {
  id: string;
  kind: 'payment' | 'refund';
  at: string;
  amountMinor: number;
  method: string;
  orderNumber: string;
  customerName: string;
  staffName: string | null;
  voidedByName: string | null;
  voidReason: string | null;
}

export interface Page<Row> {
  items: Row[];
  total: number;
}

export interface DashboardOverview {
  todayDate: string;
  today: SalesSummary;
  monthToDate: SalesSummary;
  receivable: { orders: number; minor: number };
  lowStockCount: number;
  recentOrders: SalesOrderRow[];
}

export interface StaffOption {
  id: string;
  fullName: string;
}

export interface DailyReportRow {
  billNumber: string;
  billedMinor: number;
  cashMinor: number;
  upiMinor: number;
  otherMinor: number;
  refundedMinor: number;
  netMinor: number;
}

export interface DailyReport {
  shopDate: string;
  rows: DailyReportRow[];
  totals: Omit<DailyReportRow, 'billNumber'>;
}

export interface DailyReportExport {
  path: string;
  report: DailyReport;
}

/** A time as stored, shown in shop time ("05 Mar 2026, 09:30"); the text itself when unreadable. */
export function shopTime(stored: string): string {
  const ms = Date.parse(stored.includes('T') ? stored : `${stored.replace(' ', 'T')}Z`);
  if (Number.isNaN(ms)) return stored;
  const shop = new Date(ms + 330 * 60_000);
  const months = ['Jan', 'Feb', 'Mar', 'Apr', 'May', 'Jun', 'Jul', 'Aug', 'Sep', 'Oct', 'Nov', 'Dec'];
  const two = (n: number) => String(n).padStart(2, '0');
  return `${two(shop.getUTCDate())} ${months[shop.getUTCMonth()]} ${shop.getUTCFullYear()}, ${two(
    shop.getUTCHours(),
  )}:${two(shop.getUTCMinutes())}`;
}
