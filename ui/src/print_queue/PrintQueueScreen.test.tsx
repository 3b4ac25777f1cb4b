import { afterEach, beforeEach, describe, expect, it } from 'vitest';
import { act } from 'preact/test-utils';
import { kScreens } from '../screens';
import { admin, bootstrapWith } from '../testing/accounts';
import { deferred, FakeChannel, fails, removeChannel } from '../testing/fakeChannel';
import { all, click, find, flush, get, renderPage, text, unmountPage } from '../testing/dom';
import { kUncertainWarning, type QueueJob } from './jobs';
import { PrintQueueScreen } from './PrintQueueScreen';
import { savedOrder } from '../pickup/testOrders';
import type { SavedOrder } from '../pickup/types';
import { queueJob } from '../testing/jobs';

const bootstrap = bootstrapWith([admin]);

function job(id: string, state: QueueJob['state'], patch: Partial<QueueJob> = {}): QueueJob {
  return queueJob({ id, state, printerId: 'Front', ...patch });
}

let channel: FakeChannel;
let queue: QueueJob[];

beforeEach(() => {
  kScreens['print-queue'] = PrintQueueScreen;
  channel = new FakeChannel().install();
  queue = [
    job('j-failed', 'failed', { lastError: 'Printer unavailable: Front' }),
    job('j-unsure', 'uncertain', { kind: 'tags', lastError: 'Print submission is uncertain: late' }),
    job('j-waiting', 'pending', { orderNumber: '202612190002', orderId: 'o-2' }),
    job('j-done', 'submitted', { osJobId: 'Front-3' }),
  ];
  channel.handlers.counter_bootstrap = () => bootstrap({ authenticated: true, account: admin });
  channel.handlers.counter_list_print_jobs = () => queue;
});
afterEach(async () => {
  await flush();
  unmountPage();
  removeChannel();
  delete kScreens['print-queue'];
  // Preact runs effects queued outside act() after a frame, or after 100 ms without one; let such a
  // callback run while the test document still exists.
  await new Promise((done) => setTimeout(done, 120));
});

async function openQueue() {
  const shell = await renderPage();
  await act(() => shell.navigate('print-queue'));
  await flush();
}

function row(id: string): HTMLElement {
  const found = all('print-job').find((element) => element.dataset.jobId === id);
  if (!found) throw new Error(`No row for ${id}`);
  return found;
}

function sent(name: string) {
  return channel.commands().filter(([command]) => command === name);
}

describe('saved print queue', () => {
  it('lists every job with its order, kind, state and last error', async () => {
    await openQueue();
    expect(text('section-print-queue')).toContain('Saved print queue');
    expect(all('print-job').map((element) => element.dataset.jobId)).toStrictEqual([
      'j-failed',
      'j-unsure',
      'j-waiting',
      'j-done',
    ]);
    expect(all('print-job-state').map((element) => element.textContent)).toStrictEqual([
      'Failed',
      'Check the printer',
      'Waiting to print',
      'Sent to printer',
    ]);
    expect(text('print-job-order', row('j-waiting'))).toBe('20261219 0002');
    expect(text('print-job-kind', row('j-unsure'))).toBe('Garment tags');
    expect(text('print-job-error', row('j-failed'))).toBe('Printer unavailable: Front');
    expect(find('print-job-retry', row('j-done'))).toBeNull();
    expect(sent('counter_list_print_jobs').every(([, args]) => Object.keys(args).length === 0)).toBe(true);
  });

  it('retries a failed job without confirmation, resumes a waiting one, and lists again after each', async () => {
    channel.handlers.counter_retry_print_job = () => job('j-failed', 'submitted');
    channel.handlers.counter_dispatch_print_job = () => job('j-waiting', 'submitted');
    await openQueue();
    const before = sent('counter_list_print_jobs').length;
    await click(get('print-job-retry', row('j-failed')));
    expect(sent('counter_retry_print_job')).toStrictEqual([
      ['counter_retry_print_job', { jobId: 'j-failed', confirmUncertain: false }],
    ]);
    await click(get('print-job-resume', row('j-waiting')));
    expect(sent('counter_dispatch_print_job')).toStrictEqual([['counter_dispatch_print_job', { jobId: 'j-waiting' }]]);
    expect(sent('counter_list_print_jobs').length).toBe(before + 2);
  });

  it('warns before printing an uncertain job again, then sends the confirmation', async () => {
    channel.handlers.counter_retry_print_job = () => job('j-unsure', 'submitted');
    await openQueue();
    expect(find('print-job-confirm', row('j-unsure'))).toBeNull();
    await click(get('print-job-check', row('j-unsure')));
    expect(text('print-job-warning', row('j-unsure'))).toBe(kUncertainWarning);
    expect(sent('counter_retry_print_job')).toHaveLength(0);
    await click(get('print-job-confirm', row('j-unsure')));
    expect(sent('counter_retry_print_job')).toStrictEqual([
      ['counter_retry_print_job', { jobId: 'j-unsure', confirmUncertain: true }],
    ]);
  });

  it('ignores a second press while an action runs and shows a refusal', async () => {
    const answer = deferred<unknown>();
    channel.handlers.counter_retry_print_job = () => answer.promise;
    await openQueue();
    const retry = get('print-job-retry', row('j-failed'));
    await click(retry);
    retry.removeAttribute('disabled');
    await click(retry);
    await click(get('print-job-resume', row('j-waiting')));
    expect(sent('counter_retry_print_job')).toHaveLength(1);
    expect(sent('counter_dispatch_print_job')).toHaveLength(0);
    answer.reject(new Error('unused'));
    await flush();

    channel.handlers.counter_retry_print_job = fails('This print job just changed. Refresh the list and check its state.');
    await click(get('print-job-retry', row('j-failed')));
    expect(text('alert-error')).toBe('This print job just changed. Refresh the list and check its state.');
  });

  it('lists again on "Refresh queue"', async () => {
    await openQueue();
    queue = [job('j-new', 'pending')];
    await click(get('print-queue-refresh'));
    expect(all('print-job').map((element) => element.dataset.jobId)).toStrictEqual(['j-new']);
  });
});

const opened = savedOrder({ orderId: 'o-2', orderNumber: '202612190002' });

describe('opening an order from the queue', () => {
  it("opens the row's order, and its back button returns to the queue listed again", async () => {
    channel.handlers.counter_get_order = () => opened;
    await openQueue();
    await click(get('print-job-open', row('j-waiting')));
    expect(sent('counter_get_order')).toStrictEqual([['counter_get_order', { orderId: 'o-2' }]]);
    expect(text('detail-number')).toBe('20261219 0002');
    expect(find('print-queue-refresh')).toBeNull();
    const lists = sent('counter_list_print_jobs').length;
    await click(get('detail-back'));
    expect(find('order-detail')).toBeNull();
    expect(text('section-print-queue')).toContain('Saved print queue');
    expect(sent('counter_list_print_jobs').length).toBe(lists + 1);
  });

  it('says so when the order is gone, and a failed read shows its sentence; the queue stays', async () => {
    channel.handlers.counter_get_order = () => null;
    await openQueue();
    await click(get('print-job-open', row('j-failed')));
    expect(text('alert-error')).toBe('This order is no longer available.');
    expect(find('order-detail')).toBeNull();
    channel.handlers.counter_get_order = fails('Local counter database error: disk I/O error');
    await click(get('print-job-open', row('j-failed')));
    expect(text('alert-error')).toBe('Local counter database error: disk I/O error');
    expect(all('print-job')).toHaveLength(4);
  });

  it('shows only the order opened last when two answers cross', async () => {
    const slow = deferred<SavedOrder>();
    channel.handlers.counter_get_order = (args) =>
      args.orderId === 'o-1' ? slow.promise : opened;
    await openQueue();
    await click(get('print-job-open', row('j-failed')));
    await click(get('print-job-open', row('j-waiting')));
    expect(text('detail-number')).toBe('20261219 0002');
    slow.resolve(savedOrder());
    await flush();
    expect(text('detail-number')).toBe('20261219 0002');
  });
});
