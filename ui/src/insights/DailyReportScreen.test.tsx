import { act } from 'preact/test-utils';
import { afterEach, beforeEach, describe, expect, it } from 'vitest';
import { admin, bootstrapWith } from '../testing/accounts';
import { click, all, flush, get, renderPage, text, unmountPage } from '../testing/dom';
import { FakeChannel, removeChannel } from '../testing/fakeChannel';
import type { DailyReport } from './types';

function report(bills: number, shopDate = '2026-03-05'): DailyReport {
  const rows = Array.from({ length: bills }, (_, i) => ({
    billNumber: `20260305${String(i + 1).padStart(4, '0')}`,
    billedMinor: 100,
    cashMinor: 100,
    upiMinor: 0,
    otherMinor: 0,
    refundedMinor: 0,
    netMinor: 100,
  }));
  const sum = bills * 100;
  return {
    shopDate,
    rows,
    totals: { billedMinor: sum, cashMinor: sum, upiMinor: 0, otherMinor: 0, refundedMinor: 0, netMinor: sum },
  };
}

let channel: FakeChannel;

beforeEach(() => {
  channel = new FakeChannel().install();
  channel.handlers.counter_bootstrap = () => bootstrapWith([admin])({ authenticated: true, account: admin });
  channel.handlers.counter_get_catalogue = () => ({ garments: [], services: [], rates: [] });
  channel.handlers.counter_list_print_jobs = () => [];
  channel.handlers.counter_daily_report = () => report(2);
});
afterEach(() => {
  unmountPage();
  removeChannel();
});

async function open() {
  const shell = await renderPage();
  await act(() => shell.navigate('daily-report'));
  await flush();
  return shell;
}

describe('daily report', () => {
  it('shows the bills with a total row', async () => {
    await open();
    expect(all('daily-row')).toHaveLength(2);
    expect(text('daily-total')).toContain('₹2.00');
    expect(text('daily-date')).toBe('Shop date 2026-03-05');
    expect(document.querySelector('[data-testid="daily-limit"]')).toBeNull();
  });

  it('shows the first 200 bills and says how many there are', async () => {
    channel.handlers.counter_daily_report = () => report(201);
    await open();
    expect(all('daily-row')).toHaveLength(200);
    expect(text('daily-limit')).toBe('Showing the first 200 of 201 bills. Export CSV saves every bill.');
  });

  it('changes nothing when the save dialog is cancelled', async () => {
    channel.handlers.counter_export_daily_report_csv = () => null;
    const shell = await open();
    await click(get('daily-export'));
    expect(all('daily-row')).toHaveLength(2);
    expect(shell.getState().notice).toBeNull();
    expect(shell.getState().error).toBeNull();
  });

  it('shows the report that was saved and where', async () => {
    channel.handlers.counter_export_daily_report_csv = () => ({
      path: '/home/shop/daily-report-2026-03-05.csv',
      report: report(3),
    });
    const shell = await open();
    await click(get('daily-export'));
    expect(all('daily-row')).toHaveLength(3);
    expect(shell.getState().notice).toBe('Saved /home/shop/daily-report-2026-03-05.csv.');
  });
});
