import { render } from 'preact';
import { act } from 'preact/test-utils';
import { useState } from 'preact/hooks';
import { afterEach, beforeEach, describe, expect, it } from 'vitest';
import { ShellController } from '../shell/controller';
import { deferred, FakeChannel, fails, removeChannel } from '../testing/fakeChannel';
import { all, click, flush, get, text } from '../testing/dom';
import { dispatchSavedOrder, forgetReprintKeys, type QueueJob } from './jobs';
import { PrintProgress } from './PrintProgress';

const bill: QueueJob = {
  id: 'bill-1',
  kind: 'bill',
  state: 'submitted',
  printerId: 'Front',
  osJobId: 'Front-1',
  lastError: null,
  orderId: 'o-1',
  orderNumber: '202612190001',
};
const tags: QueueJob = { ...bill, id: 'tags-1', kind: 'tags', state: 'failed', lastError: 'Printer unavailable: Tags' };

let channel: FakeChannel;
let container: HTMLElement;
let shell: ShellController;

function Progress({ initial }: { initial: QueueJob[] }) {
  const [jobs, setJobs] = useState(initial);
  return (
    <PrintProgress
      shell={shell}
      orderId="o-1"
      readyBy="21 Dec 2026 06:00 PM"
      tagIds={['T1', 'T2', 'T3']}
      pieces={[
        { shortId: 'T1', garment: 'Shirt', service: 'Wash' },
        { shortId: 'T2', garment: 'Shirt', service: 'Wash' },
        { shortId: 'T3', garment: 'Saree', service: 'Dry clean' },
        { shortId: 'U1', garment: 'Towel', service: 'Iron' },
      ]}
      jobs={jobs}
      onJobs={setJobs}
    />
  );
}

beforeEach(async () => {
  forgetReprintKeys();
  channel = new FakeChannel().install();
  shell = new ShellController(() => false);
  container = document.createElement('div');
  document.body.appendChild(container);
  await act(() => render(<Progress initial={[bill, tags]} />, container));
});
afterEach(() => {
  render(null, container);
  container.remove();
  removeChannel();
});

async function tick(id: string) {
  const box = all('print-progress-tag').find((element) => element.dataset.tagId === id)!;
  await click(box);
}

describe('print progress', () => {
  it('shows the ready-by time and each job with its state', () => {
    expect(text('print-progress-ready')).toBe('Ready by 21 Dec 2026 06:00 PM IST');
    expect(all('print-job-state').map((element) => element.textContent)).toStrictEqual(['Sent to printer', 'Failed']);
  });

  it("names each tag's garment and service beside its id", () => {
    const labels = all('print-progress-tag').map((box) => box.closest('label')!.textContent);
    expect(labels).toStrictEqual(['T1 Shirt · Wash', 'T2 Shirt · Wash', 'T3 Saree · Dry clean']);
  });

  it('reprints the ticked tags, sorted, then lists the order again', async () => {
    channel.handlers.counter_reprint_output = () => ({ ...tags, id: 'r-1', state: 'pending', lastError: null });
    channel.handlers.counter_dispatch_print_job = () => ({ ...tags, id: 'r-1', state: 'submitted', lastError: null });
    channel.handlers.counter_list_print_jobs = () => [bill, { ...tags, state: 'submitted', lastError: null }];
    expect(get('print-progress-reprint-tags').hasAttribute('disabled')).toBe(true);
    await tick('T3');
    await tick('T1');
    expect(text('print-progress-reprint-tags')).toBe('Reprint selected tags (2)');
    await click(get('print-progress-reprint-tags'));
    await flush();
    const [reprinted] = channel.commands().filter(([name]) => name === 'counter_reprint_output');
    expect(reprinted[1]).toMatchObject({ orderId: 'o-1', kind: 'tags', pieceIds: ['T1', 'T3'] });
    expect(channel.commands().at(-1)).toStrictEqual(['counter_list_print_jobs', { orderId: 'o-1' }]);
    expect(shell.getState().notice).toBe('2 selected garment tag(s) were added to the TSC queue.');
    expect(text('print-progress-reprint-tags')).toBe('Reprint selected tags (0)');
    expect(all('print-job-state').map((element) => element.textContent)).toStrictEqual([
      'Sent to printer',
      'Sent to printer',
    ]);
  });

  it('names a reprinted copy by its place among the jobs of its kind', async () => {
    const reprinted = { ...tags, id: 'tags-2', state: 'submitted' as const, lastError: null };
    channel.handlers.counter_reprint_output = () => ({ ...reprinted, state: 'pending' });
    channel.handlers.counter_dispatch_print_job = () => reprinted;
    channel.handlers.counter_list_print_jobs = () => [bill, { ...tags, state: 'submitted', lastError: null }, reprinted];
    await tick('T2');
    await click(get('print-progress-reprint-tags'));
    await flush();
    const rows = all('print-job').map((row) => [text('print-job-kind', row), text('print-job-state', row)]);
    expect(rows).toStrictEqual([
      ['Bill', 'Sent to printer'],
      ['Garment tags', 'Sent to printer'],
      ['Garment tags · copy 2', 'Sent to printer'],
    ]);
  });

  it('keeps the selection when the reprint fails', async () => {
    channel.handlers.counter_reprint_output = fails('Selected tag IDs must be unique pieces from this order.');
    channel.handlers.counter_list_print_jobs = () => [bill, tags];
    await tick('T2');
    await click(get('print-progress-reprint-tags'));
    await flush();
    expect(shell.getState().error).toBe(
      'The tags reprint request may already be saved. Retry this same selection to safely resume: ' +
        'Selected tag IDs must be unique pieces from this order.',
    );
    expect(text('print-progress-reprint-tags')).toBe('Reprint selected tags (1)');
  });
});

describe('jobs being sent', () => {
  const waiting: QueueJob = { ...bill, id: 'bill-9', state: 'pending', osJobId: null };
  const waitingTags: QueueJob = { ...tags, id: 'tags-9', state: 'pending', lastError: null };

  async function showJobs(jobs: QueueJob[]) {
    await act(() => render(null, container));
    await act(() => render(<Progress initial={jobs} />, container));
  }

  it("read as being sent while the save's dispatch runs, with nothing to resume, then as answered", async () => {
    await showJobs([waiting, waitingTags]);
    expect(all('print-job-resume')).toHaveLength(2);
    const answer = deferred<QueueJob[]>();
    channel.handlers.counter_dispatch_print_jobs = () => answer.promise;
    let dispatched!: ReturnType<typeof dispatchSavedOrder>;
    await act(async () => {
      dispatched = dispatchSavedOrder('o-1', '202612190001', [waiting, waitingTags]);
    });
    expect(all('print-job-state').map((element) => element.textContent)).toStrictEqual([
      'Sending to printer…',
      'Sending to printer…',
    ]);
    expect(all('print-job-resume')).toHaveLength(0);
    await act(async () => {
      answer.reject(new Error('Configure both bill and tag printers in Admin settings.'));
      await dispatched;
    });
    expect(all('print-job-state').map((element) => element.textContent)).toStrictEqual([
      'Waiting to print',
      'Waiting to print',
    ]);
    expect(all('print-job-resume')).toHaveLength(2);
  });

  it('a resumed job reads as being sent until the order is listed again', async () => {
    await showJobs([waiting, { ...waitingTags, state: 'failed' }]);
    const answer = deferred<QueueJob>();
    const listed = deferred<QueueJob[]>();
    channel.handlers.counter_dispatch_print_job = () => answer.promise;
    channel.handlers.counter_list_print_jobs = () => listed.promise;
    await click(get('print-job-resume'));
    const states = () => all('print-job-state').map((element) => element.textContent);
    expect(states()).toStrictEqual(['Sending to printer…', 'Failed']);
    await act(async () => answer.resolve({ ...waiting, state: 'submitted' }));
    await flush();
    expect(states()).toStrictEqual(['Sending to printer…', 'Failed']);
    await act(async () => listed.resolve([{ ...waiting, state: 'submitted' }, { ...waitingTags, state: 'failed' }]));
    await flush();
    expect(states()).toStrictEqual(['Sent to printer', 'Failed']);
  });
});
