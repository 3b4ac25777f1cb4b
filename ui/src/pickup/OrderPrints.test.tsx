// Printing from the order detail and the order list: the bill preview and "Print this bill", the
// reprints with their keys and sentences, the print status, and second presses while one runs.
import { render } from 'preact';
import { act } from 'preact/test-utils';
import { useState } from 'preact/hooks';
import { afterEach, beforeEach, describe, expect, it } from 'vitest';
import type { BillPreview } from '../printing/billPreview';
import { forgetReprintKeys, type QueueJob } from '../print_queue/jobs';
import { ShellController } from '../shell/controller';
import { admin, ravi } from '../testing/accounts';
import { all, click, find, flush, get, text } from '../testing/dom';
import { deferred, fails, FakeChannel, removeChannel, settle } from '../testing/fakeChannel';
import type { Account } from '../types';
import { OrderDetail } from './OrderDetail';
import { OrdersScreen } from './OrdersScreen';
import { catalogue, savedOrder } from './testOrders';
import type { SavedOrder } from './types';
import { queueJob } from '../testing/jobs';

const preview: BillPreview = {
  widthPt: 200,
  heightPt: 300,
  pages: [{ rules: [], lines: [{ text: 'Bill 202612190001', sizePt: 10, bold: true, xPt: 10, yPt: 10 }] }],
};

function job(patch: Partial<QueueJob> = {}): QueueJob {
  return queueJob({ id: 'j-9', ...patch });
}

let container: HTMLElement;
let channel: FakeChannel;
let shell: ShellController;

function Host({ initial, account }: { initial: SavedOrder; account: Account }) {
  const [shown, setShown] = useState(initial);
  return (
    <OrderDetail shell={shell} account={account} order={shown} onOrder={setShown} onBack={() => {}} onTrashed={() => {}} onSearchPhone={() => {}} />
  );
}

async function show(initial = savedOrder(), account: Account = admin) {
  await act(async () => {
    render(<Host initial={initial} account={account} />, container);
    await settle();
  });
}

/** A print flow whose dispatch ends in `state`. */
function printsAs(state: QueueJob['state']) {
  return {
    counter_reprint_output: (args: Record<string, unknown>) => job({ kind: args.kind as 'bill' | 'tags' }),
    counter_dispatch_print_job: () => job({ state }),
    counter_list_print_jobs: () => [job({ state })],
  };
}

function sent(name: string) {
  return channel.commands().filter(([command]) => command === name).map(([, args]) => args);
}

beforeEach(() => {
  forgetReprintKeys();
  channel = new FakeChannel().install();
  shell = new ShellController(() => true);
  container = document.createElement('div');
  document.body.appendChild(container);
});
afterEach(() => {
  render(null, container);
  container.remove();
  removeChannel();
});

describe('the bill preview of a saved order', () => {
  it('draws the saved bill, and "Print this bill" reprints it and lists the order\'s jobs', async () => {
    channel.handlers = { counter_preview_order_bill: () => preview, ...printsAs('submitted') };
    await show();
    await click(get('detail-preview'));
    expect(sent('counter_preview_order_bill')).toEqual([{ orderId: 'o-1' }]);
    expect(all('bill-preview-line').map((line) => line.textContent)).toEqual(['Bill 202612190001']);
    await click(get('preview-print-bill'));
    expect(channel.names().slice(1)).toEqual(['counter_reprint_output', 'counter_dispatch_print_job', 'counter_list_print_jobs']);
    expect(sent('counter_reprint_output')[0]).toMatchObject({ orderId: 'o-1', kind: 'bill', pieceIds: [] });
    expect(sent('counter_dispatch_print_job')).toEqual([{ jobId: 'j-9' }]);
    expect(sent('counter_list_print_jobs')).toEqual([{ orderId: 'o-1' }]);
    expect(shell.getState().notice).toBe('Bill 202612190001 sent to the printer.');
  });

  it('shows a refused preview\'s sentence and no dialog', async () => {
    channel.handlers = { counter_preview_order_bill: fails('Order not found.') };
    await show();
    await click(get('detail-preview'));
    expect(shell.getState().error).toBe('Order not found.');
    expect(find('bill-preview')).toBeNull();
  });

  it('is offered on every row of the order list', async () => {
    channel.handlers = {
      counter_order_queue_counts: () => ({ open: 1, collected: 0, all: 1 }),
      counter_list_trash_requests: () => [],
      counter_search_orders: () => [
        { id: 'o-7', orderNumber: '202612190007', customerName: 'Asha', customerPhone: '9876543210', status: 'ready', receivedAt: '2026-12-19T05:00:00Z', totalMinor: 5000, balanceMinor: 0, pieceCount: 1, handedOverCount: 0, matchReason: null, itemsText: '1 Shirt' },
      ],
      counter_preview_order_bill: () => preview,
      ...printsAs('submitted'),
    };
    await act(async () => {
      render(<OrdersScreen shell={shell} account={ravi} />, container);
      await settle();
    });
    await flush();
    await click(get('preview-o-7'));
    expect(sent('counter_preview_order_bill')).toEqual([{ orderId: 'o-7' }]);
    await click(get('preview-print-bill'));
    expect(sent('counter_reprint_output')[0]).toMatchObject({ orderId: 'o-7', kind: 'bill', pieceIds: [] });
    expect(shell.getState().notice).toBe('Bill 202612190001 sent to the printer.');
  });
});

describe('reprints from the order detail', () => {
  it('reprints the tags of every tagged piece, sorted, once each', async () => {
    const pieces = [...savedOrder().pieces, { ...savedOrder().pieces[0], id: 'p-4' }];
    channel.handlers = printsAs('submitted');
    await show(savedOrder({ pieces }));
    await click(get('detail-reprint-tags'));
    expect(sent('counter_reprint_output')[0]).toMatchObject({
      orderId: 'o-1',
      kind: 'tags',
      pieceIds: ['2612190001-1', '2612190001-2'],
    });
    expect(shell.getState().notice).toBe('2 selected garment tag(s) were added to the TSC queue.');
  });

  it('offers no tag reprint when no piece is tagged', async () => {
    await show(savedOrder({ pieces: savedOrder().pieces.map((piece) => ({ ...piece, tagged: false })) }));
    expect(find('detail-reprint-tags')).toBeNull();
    expect(find('detail-reprint-bill')).not.toBeNull();
  });

  it('resends a failed bill reprint under the same key, and a printed one gets a new key', async () => {
    channel.handlers = { ...printsAs('submitted'), counter_reprint_output: fails('Print job not found.') };
    await show();
    await click(get('detail-reprint-bill'));
    expect(shell.getState().error).toBe('The bill could not be printed: Print job not found. Press Reprint bill again to retry.');
    channel.handlers.counter_reprint_output = () => job();
    await click(get('detail-reprint-bill'));
    await click(get('detail-reprint-bill'));
    const keys = sent('counter_reprint_output').map((args) => args.requestId);
    expect(keys[0]).toBe(keys[1]);
    expect(keys[2]).not.toBe(keys[1]);
  });

  it('says so when the reprint was saved but did not print', async () => {
    channel.handlers = printsAs('failed');
    await show();
    await click(get('detail-reprint-bill'));
    expect(shell.getState().error).toBe('The reprint was saved but did not print (Failed). Use Retry in the Print queue.');
    expect(shell.getState().notice).toBeNull();
  });

  it.each([
    ['Reprint bill', 'detail-reprint-bill', 'counter_reprint_output'],
    ['Reprint tags', 'detail-reprint-tags', 'counter_reprint_output'],
    ['Preview bill', 'detail-preview', 'counter_preview_order_bill'],
    ['Print status', 'detail-print-status', 'counter_list_print_jobs'],
  ])('%s ignores a second press while the first runs', async (_, testId, command) => {
    const answer = deferred<unknown>();
    channel.handlers = { ...printsAs('submitted'), counter_preview_order_bill: () => preview, [command]: () => answer.promise };
    await show();
    const button = get(testId);
    await act(async () => {
      button.click();
      button.click();
      await settle();
    });
    expect(sent(command)).toHaveLength(1);
    await act(async () => {
      answer.resolve(command === 'counter_list_print_jobs' ? [job()] : command === 'counter_preview_order_bill' ? preview : job());
      await settle();
    });
    await flush();
    expect((get(testId) as HTMLButtonElement).disabled).toBe(false);
  });

  it('"Print this bill" ignores a second press while the reprint runs', async () => {
    const answer = deferred<unknown>();
    channel.handlers = { ...printsAs('submitted'), counter_preview_order_bill: () => preview, counter_reprint_output: () => answer.promise };
    await show();
    await click(get('detail-preview'));
    const button = get('preview-print-bill');
    await act(async () => {
      button.click();
      button.click();
      await settle();
    });
    expect(sent('counter_reprint_output')).toHaveLength(1);
    await act(async () => {
      answer.resolve(job());
      await settle();
    });
  });
});

describe('print status', () => {
  it('opens the order\'s print progress with its jobs and its tagged pieces to choose from', async () => {
    channel.handlers = { ...printsAs('submitted'), counter_list_print_jobs: () => [job({ state: 'failed', lastError: 'The bill was edited. Print it again when needed.' })] };
    await show();
    expect(find('print-progress')).toBeNull();
    await click(get('detail-print-status'));
    expect(sent('counter_list_print_jobs')).toEqual([{ orderId: 'o-1' }]);
    expect(text('print-job-state')).toBe('Failed');
    expect(text('print-job-error')).toBe('The bill was edited. Print it again when needed.');
    expect(text('print-progress-ready')).toContain('21 Dec 2026 05:00 PM');
    expect(all('print-progress-tag').map((box) => box.dataset.tagId)).toEqual(['2612190001-2', '2612190001-1']);
    expect(text('print-progress-reprint-tags')).toBe('Reprint selected tags (0)');
  });

  it("names the order's second tag job as a copy", async () => {
    const listed = [job({ id: 'j-1', state: 'submitted' }), job({ id: 'j-2', kind: 'tags', state: 'submitted' }), job({ id: 'j-3', kind: 'tags', state: 'submitted' })];
    channel.handlers = { ...printsAs('submitted'), counter_list_print_jobs: () => listed };
    await show();
    await click(get('detail-print-status'));
    expect(all('print-job-kind').map((kind) => kind.textContent)).toStrictEqual(['Bill', 'Garment tags', 'Garment tags · copy 2']);
  });

  it('shows the jobs listed again after a reprint', async () => {
    channel.handlers = { ...printsAs('submitted'), counter_list_print_jobs: () => [job({ state: 'pending' })] };
    await show();
    await click(get('detail-print-status'));
    expect(text('print-job-state')).toBe('Waiting to print');
    channel.handlers.counter_list_print_jobs = () => [job({ state: 'submitted' })];
    await click(get('detail-reprint-bill'));
    expect(text('print-job-state')).toBe('Sent to printer');
  });
});

describe('"Edit bill"', () => {
  it.each<[string, Account, boolean, string, boolean]>([
    ['an administrator with the rate card loaded', admin, true, 'ready', true],
    ['an administrator on a collected order', admin, true, 'collected', true],
    ['a staff member', ravi, true, 'ready', false],
    ['before the rate card has loaded', admin, false, 'ready', false],
    ['on a cancelled order', admin, true, 'cancelled', false],
  ])('is offered to %s: %s', async (_, account, loaded, status, offered) => {
    if (loaded) shell.replaceCatalogue(catalogue);
    await show(savedOrder({ status }), account);
    expect(find('detail-edit') !== null).toBe(offered);
  });
});
