import { afterEach, beforeEach, describe, expect, it } from 'vitest';
import { FakeChannel, fails, removeChannel } from '../testing/fakeChannel';
import {
  actionFor,
  dispatchFailed,
  dispatchSavedOrder,
  forgetReprintKeys,
  hasReprintKey,
  isSending,
  numberedKindLabels,
  reprint,
  shownState,
  stateLabel,
  whileSending,
  type QueueJob,
} from './jobs';
import { deferred } from '../testing/fakeChannel';
import { queueJob } from '../testing/jobs';

let channel: FakeChannel;
beforeEach(() => {
  channel = new FakeChannel().install();
  forgetReprintKeys();
});
afterEach(() => removeChannel());

describe('job states', () => {
  it.each([
    ['pending', 'Waiting to print', 'resume'],
    ['submitting', 'Sending to printer…', null],
    ['submitted', 'Sent to printer', null],
    ['failed', 'Failed', 'retry'],
    ['uncertain', 'Check the printer', 'confirm'],
    ['skipped', 'Skipped at checkout', null],
  ] as const)('%s reads "%s" and offers %s', (state, label, action) => {
    expect(stateLabel(state)).toBe(label);
    expect(actionFor(queueJob({ state }))).toBe(action);
  });
});

describe("one order's jobs, oldest first", () => {
  it.each([
    { kinds: [], labels: [] },
    { kinds: ['bill', 'tags'], labels: ['Bill', 'Garment tags'] },
    {
      kinds: ['bill', 'tags', 'tags'],
      labels: ['Bill', 'Garment tags', 'Garment tags · copy 2'],
    },
    {
      kinds: ['tags', 'bill', 'tags', 'bill', 'tags'],
      labels: ['Garment tags', 'Bill', 'Garment tags · copy 2', 'Bill · copy 2', 'Garment tags · copy 3'],
    },
  ] as const)('$kinds read $labels', ({ kinds, labels }) => {
    const jobs = kinds.map((kind, index) => queueJob({ id: `j-${index}`, kind }));
    expect(numberedKindLabels(jobs)).toStrictEqual(labels);
  });
});

describe('jobs being sent', () => {
  const waiting = queueJob({ id: 'j-1', orderId: 'o-1' });
  const failed = queueJob({ id: 'j-2', orderId: 'o-1', state: 'failed' });
  const otherOrder = queueJob({ id: 'j-3', orderId: 'o-2' });

  it('a waiting job reads as being sent only while a dispatch of its order or of itself runs', async () => {
    const answer = deferred<string>();
    const running = whileSending(['o-1'], () => answer.promise);
    expect([waiting, failed, otherOrder].map(shownState)).toStrictEqual(['submitting', 'failed', 'pending']);
    const resumed = whileSending(['j-3'], () => Promise.resolve('sent'));
    expect(shownState(otherOrder)).toBe('submitting');
    await resumed;
    expect(shownState(otherOrder)).toBe('pending');
    answer.resolve('done');
    expect(await running).toBe('done');
    expect([waiting, failed, otherOrder].map(shownState)).toStrictEqual(['pending', 'failed', 'pending']);
  });

  it('a dispatch that fails no longer counts, and two at once count until both end', async () => {
    await expect(whileSending(['o-1'], () => Promise.reject(new Error('No printer.')))).rejects.toThrow('No printer.');
    expect(isSending(waiting)).toBe(false);
    const first = deferred<void>();
    const second = deferred<void>();
    const both = [whileSending(['o-1'], () => first.promise), whileSending(['o-1'], () => second.promise)];
    first.resolve();
    await both[0];
    expect(isSending(waiting)).toBe(true);
    second.resolve();
    await both[1];
    expect(isSending(waiting)).toBe(false);
  });

  it('the dispatch after a save counts its order as being sent until the answer', async () => {
    const answer = deferred<QueueJob[]>();
    channel.handlers.counter_dispatch_print_jobs = () => answer.promise;
    const dispatched = dispatchSavedOrder('o-1', '202612190001', [waiting]);
    await Promise.resolve();
    expect(shownState(waiting)).toBe('submitting');
    answer.resolve([{ ...waiting, state: 'submitted' }]);
    await dispatched;
    expect(shownState(waiting)).toBe('pending');
  });
});

describe('dispatch after a save', () => {
  it('shows the dispatched jobs with the saved notice', async () => {
    const sent = [queueJob({ state: 'submitted' })];
    channel.handlers.counter_dispatch_print_jobs = () => sent;
    expect(await dispatchSavedOrder('o-1', '202612190001', [queueJob()])).toStrictEqual({
      jobs: sent,
      notice: 'Order 202612190001 saved. Print status is shown below.',
      error: null,
    });
    expect(channel.commands()).toStrictEqual([['counter_dispatch_print_jobs', { orderId: 'o-1' }]]);
  });

  it('falls back to the saved jobs with the failure', async () => {
    channel.handlers.counter_dispatch_print_jobs = fails('Configure both bill and tag printers in Admin settings.');
    const saved = [queueJob()];
    expect(await dispatchSavedOrder('o-1', '202612190001', saved)).toStrictEqual({
      jobs: saved,
      notice: null,
      error:
        'Order 202612190001 is saved, but print dispatch failed: Configure both bill and tag printers in ' +
        'Admin settings. Use the print queue to review or retry each output.',
    });
  });
});

describe('a program sentence inside the page\'s own', () => {
  it.each([
    ['Configure both bill and tag printers in Admin settings.', 'Configure both bill and tag printers in Admin settings'],
    ['Local counter database error: disk I/O error', 'Local counter database error: disk I/O error'],
  ])('%j leaves one full stop where the sentences meet', async (sentence, inside) => {
    expect(dispatchFailed('202612190001', sentence)).toBe(
      `Order 202612190001 is saved, but print dispatch failed: ${inside}. Use the print queue to review or retry each output.`,
    );
    channel.handlers.counter_reprint_output = fails(sentence);
    expect((await reprint('o-1', 'bill', [])).error).toBe(
      `The bill could not be printed: ${inside}. Press Reprint bill again to retry.`,
    );
  });
});

describe('reprints', () => {
  it('sends sorted unique tags under one key until they print, then forgets the key', async () => {
    let state: QueueJob['state'] = 'failed';
    channel.handlers.counter_reprint_output = (args) => queueJob({ id: `r-${String(args.requestId)}`, kind: 'tags' });
    channel.handlers.counter_dispatch_print_job = () => queueJob({ kind: 'tags', state });

    const failed = await reprint('o-1', 'tags', ['T3', 'T1', 'T3']);
    expect(failed).toStrictEqual({
      printed: false,
      notice: null,
      error: 'The reprint was saved but did not print (Failed). Use Retry in the Print queue.',
    });
    expect(hasReprintKey('o-1', 'tags', ['T1', 'T3'])).toBe(true);

    channel.handlers.counter_reprint_output = fails('Local counter database error: disk I/O error');
    const broken = await reprint('o-1', 'tags', ['T1', 'T3']);
    expect(broken.error).toBe(
      'The tags reprint request may already be saved. Retry this same selection to safely resume: ' +
        'Local counter database error: disk I/O error',
    );

    channel.handlers.counter_reprint_output = (args) => queueJob({ id: `r-${String(args.requestId)}`, kind: 'tags' });
    state = 'submitted';
    const printed = await reprint('o-1', 'tags', ['T3', 'T1']);
    expect(printed).toStrictEqual({
      printed: true,
      notice: '2 selected garment tag(s) were added to the TSC queue.',
      error: null,
    });
    const reprints = channel.commands().filter(([name]) => name === 'counter_reprint_output');
    expect(reprints).toHaveLength(3);
    for (const [, args] of reprints) {
      expect(args.pieceIds).toStrictEqual(['T1', 'T3']);
      expect(args.requestId).toBe(reprints[0][1].requestId);
    }
    expect(hasReprintKey('o-1', 'tags', ['T1', 'T3'])).toBe(false);
  });

  it('reprints a bill whole and names its order', async () => {
    channel.handlers.counter_reprint_output = () => queueJob({ id: 'r-1' });
    channel.handlers.counter_dispatch_print_job = () => queueJob({ id: 'r-1', state: 'submitted' });
    expect((await reprint('o-1', 'bill', ['ignored'])).notice).toBe('Bill 202612190001 sent to the printer.');
    expect(channel.commands()[0][1]).toMatchObject({ orderId: 'o-1', kind: 'bill', pieceIds: [] });
    expect(channel.commands()[1]).toStrictEqual(['counter_dispatch_print_job', { jobId: 'r-1' }]);

    channel.handlers.counter_dispatch_print_job = fails('Print job not found.');
    expect((await reprint('o-1', 'bill', [])).error).toBe(
      'The bill could not be printed: Print job not found. Press Reprint bill again to retry.',
    );
    expect(hasReprintKey('o-1', 'bill', [])).toBe(true);
  });
});
