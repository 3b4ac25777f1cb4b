// Daily report (staff and administrators): today's bills with what was billed, received and
// refunded, a total row, and the CSV export through the system's own save dialog.

import { useEffect, useRef, useState } from 'preact/hooks';
import { invoke } from '../bridge';
import type { ScreenProps } from '../screens';
import { money } from './period';
import type { DailyReport, DailyReportExport, DailyReportRow } from './types';

export const kShownBills = 200;

export function onlyFirstBills(total: number): string {
  return `Showing the first ${kShownBills} of ${total} bills. Export CSV saves every bill.`;
}

export function savedNotice(path: string): string {
  return `Saved ${path}.`;
}

function Amounts({ row }: { row: Omit<DailyReportRow, 'billNumber'> }) {
  return (
    <>
      <td class="amount">{money(row.billedMinor)}</td>
      <td class="amount">{money(row.cashMinor)}</td>
      <td class="amount">{money(row.upiMinor)}</td>
      <td class="amount">{money(row.otherMinor)}</td>
      <td class="amount">{money(row.refundedMinor)}</td>
      <td class="amount">{money(row.netMinor)}</td>
    </>
  );
}

export function DailyReportScreen({ shell }: ScreenProps) {
  const [report, setReport] = useState<DailyReport | null>(null);
  const [exporting, setExporting] = useState(false);
  const running = useRef(false);
  const request = useRef(0);

  const load = () => {
    const report_ = shell.beginAction();
    const mine = ++request.current;
    invoke<DailyReport>('counter_daily_report').then(
      (answer) => {
        if (report_.current() && mine === request.current) setReport(answer);
      },
      (failure) => report_.fail(failure),
    );
  };

  useEffect(load, []);

  const exportCsv = async () => {
    if (running.current) return;
    running.current = true;
    setExporting(true);
    const action = shell.beginAction();
    try {
      const saved = await invoke<DailyReportExport | null>('counter_export_daily_report_csv');
      if (!action.current() || saved === null) return;
      request.current++;
      setReport(saved.report);
      action.notify(savedNotice(saved.path));
    } catch (failure) {
      action.fail(failure);
    } finally {
      running.current = false;
      setExporting(false);
    }
  };

  return (
    <section class="section insights daily-report">
      <h1>Daily report</h1>
      <div class="actions">
        <button type="button" onClick={load} data-testid="daily-refresh">
          Refresh
        </button>
        <button
          type="button"
          class="primary"
          onClick={() => void exportCsv()}
          disabled={exporting}
          data-testid="daily-export"
        >
          Export CSV
        </button>
      </div>
      {report === null ? (
        <p class="muted">Loading the daily report…</p>
      ) : (
        <>
          <p data-testid="daily-date">Shop date {report.shopDate}</p>
          {report.rows.length > kShownBills && (
            <p class="muted" data-testid="daily-limit">
              {onlyFirstBills(report.rows.length)}
            </p>
          )}
          <table class="report-table" data-testid="daily-table">
            <thead>
              <tr>
                <th>Bill number</th>
                <th>Billed today</th>
                <th>Cash</th>
                <th>UPI</th>
                <th>Other</th>
                <th>Refunds</th>
                <th>Net received</th>
              </tr>
            </thead>
            <tbody>
              {report.rows.slice(0, kShownBills).map((row) => (
                <tr key={row.billNumber} data-testid="daily-row">
                  <td>{row.billNumber}</td>
                  <Amounts row={row} />
                </tr>
              ))}
            </tbody>
            <tfoot>
              <tr data-testid="daily-total">
                <th>Total</th>
                <Amounts row={report.totals} />
              </tr>
            </tfoot>
          </table>
        </>
      )}
    </section>
  );
}
