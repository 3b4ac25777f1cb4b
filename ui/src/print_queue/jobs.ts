// Print jobs as the counter shows them: their state labels, the action each state offers, the
// reprint keys kept until a reprint has printed, and the reprint and dispatch calls with their
// notices.

import { invoke } from '../bridge';
import { failureMessage, withinSentence } from '../failure';

export type JobState = 'pending' | 'submitting' | 'submitted' | 'failed' | 'uncertain' | 'skipped';

export interface QueueJob {
  id: string;
  kind: 'bill' | 'tags';
  state: JobState;
  printerId: string | null;
  osJobId: string | null;
  lastError: string | null;
  orderId: string;
  orderNumber: string;
}

export const kStateLabels: Record<JobState, string> = {
  pending: 'Waiting to print',
  submitting: 'Sending to printer…',
  submitted: 'Sent to printer',
  failed: 'Failed',
  uncertain: 'Check the printer',
  skipped: 'Skipped at checkout',
};

export function stateLabel(state: string): string {
  return kStateLabels[state as JobState] ?? state;
}

export function kindLabel(kind: string): string {
  return kind === 'bill' ? 'Bill' : 'Garment tags';
}

/**
 * The kind of each of one order's jobs, listed oldest first as the order's list comes: a second
 * and later job of one kind carries its place ("Garment tags · copy 2"). The jobs' answers hold no
 * time, so a reprint would otherwise read exactly like the copy it repeats.
 */
export function numberedKindLabels(jobs: readonly QueueJob[]): string[] {
  const seen = new Map<string, number>();
  return jobs.map((job) => {
    const place = (seen.get(job.kind) ?? 0) + 1;
    seen.set(job.kind, place);
    return place === 1 ? kindLabel(job.kind) : `${kindLabel(job.kind)} · copy ${place}`;
  });
}

// What the page is sending to the printers right now: the orders whose jobs the dispatch after a
// save sends, and single jobs being resumed. Their waiting jobs are being sent, not waiting, until
// the answer arrives; the lists say so and offer no second dispatch meanwhile.
const sending = new Map<string, number>();
const sendingListeners = new Set<() => void>();

function changeSending(ids: readonly string[], step: 1 | -1): void {
  for (const id of ids) {
    const count = (sending.get(id) ?? 0) + step;
    if (count > 0) sending.set(id, count);
    else sending.delete(id);
  }
  for (const listener of sendingListeners) listener();
}

/** Runs a dispatch call with the order or job ids in `ids` counted as being sent while it runs. */
export async function whileSending<T>(ids: readonly string[], call: () => Promise<T>): Promise<T> {
  changeSending(ids, 1);
  try {
    return await call();
  } finally {
    changeSending(ids, -1);
  }
}

/** Whether a dispatch call for the job, or for its whole order, is under way. */
export function isSending(job: QueueJob): boolean {
  return sending.has(job.orderId) || sending.has(job.id);
}

/** Calls `listener` whenever a dispatch call starts or ends; returns the way to stop. */
export function onSendingChange(listener: () => void): () => void {
  sendingListeners.add(listener);
  return () => sendingListeners.delete(listener);
}

/** The state a list shows: a waiting job that a running dispatch call is sending reads as being sent. */
export function shownState(job: QueueJob): JobState {
  return job.state === 'pending' && isSending(job) ? 'submitting' : job.state;
}

export const kUncertainWarning =
  'This output may already have printed. Check the printer before printing it again.';

/** What a job's row offers: resume a pending job, retry a failed one, or (after the warning) an uncertain one. */
export type JobAction = 'resume' | 'retry' | 'confirm';

export function actionFor(job: QueueJob): JobAction | null {
  if (job.state === 'pending') return 'resume';
  if (job.state === 'failed') return 'retry';
  if (job.state === 'uncertain') return 'confirm';
  return null;
}

/** Runs a row's action; the caller reloads the list afterwards. */
export async function runJobAction(job: QueueJob, action: JobAction): Promise<void> {
  if (action === 'resume') {
    await invoke('counter_dispatch_print_job', { jobId: job.id });
  } else {
    await invoke('counter_retry_print_job', {
      jobId: job.id,
      confirmUncertain: action === 'confirm',
    });
  }
}

export function savedNotice(orderNumber: string): string {
  return `Order ${orderNumber} saved. Print status is shown below.`;
}

export function dispatchFailed(orderNumber: string, sentence: string): string {
  return (
    `Order ${orderNumber} is saved, but print dispatch failed: ${withinSentence(sentence)}. ` +
    'Use the print queue to review or retry each output.'
  );
}

export interface DispatchReport {
  jobs: QueueJob[];
  notice: string | null;
  error: string | null;
}

/**
 * Right after a save: sends the order's jobs to the printers. On failure the order's own jobs
 * are listed instead, with the error.
 */
export async function dispatchSavedOrder(
  orderId: string,
  orderNumber: string,
  savedJobs: QueueJob[],
): Promise<DispatchReport> {
  try {
    const jobs = await whileSending([orderId], () =>
      invoke<QueueJob[]>('counter_dispatch_print_jobs', { orderId }),
    );
    return { jobs, notice: savedNotice(orderNumber), error: null };
  } catch (failure) {
    return { jobs: savedJobs, notice: null, error: dispatchFailed(orderNumber, failureMessage(failure)) };
  }
}

// Reprint request keys, by order id, kind and the sorted piece ids. They live with the page, so a
// lock keeps them and the same selection resends the same key until it has printed.
const reprintKeys = new Map<string, string>();

export function reprintKeyName(orderId: string, kind: string, pieceIds: readonly string[]): string {
  return `${orderId}:${kind}:${pieceIds.join(',')}`;
}

export function reprintKey(orderId: string, kind: string, pieceIds: readonly string[]): string {
  const name = reprintKeyName(orderId, kind, pieceIds);
  let key = reprintKeys.get(name);
  if (key === undefined) {
    key = crypto.randomUUID();
    reprintKeys.set(name, key);
  }
  return key;
}

export function hasReprintKey(orderId: string, kind: string, pieceIds: readonly string[]): boolean {
  return reprintKeys.has(reprintKeyName(orderId, kind, pieceIds));
}

/** For tests: the page starts without keys. */
export function forgetReprintKeys(): void {
  reprintKeys.clear();
}

export interface ReprintOutcome {
  printed: boolean;
  notice: string | null;
  error: string | null;
}

/**
 * Reprints the bill (no pieces) or the chosen tags: queues the copy under the selection's key,
 * dispatches it and reports. The key is dropped only once the copy has printed.
 */
export async function reprint(
  orderId: string,
  kind: 'bill' | 'tags',
  pieces: readonly string[],
): Promise<ReprintOutcome> {
  const pieceIds = kind === 'bill' ? [] : [...new Set(pieces)].sort();
  const name = reprintKeyName(orderId, kind, pieceIds);
  try {
    const queued = await invoke<QueueJob>('counter_reprint_output', {
      orderId,
      kind,
      pieceIds,
      requestId: reprintKey(orderId, kind, pieceIds),
    });
    const job = await invoke<QueueJob>('counter_dispatch_print_job', { jobId: queued.id });
    if (job.state === 'submitted') {
      reprintKeys.delete(name);
      const notice =
        kind === 'bill'
          ? `Bill ${queued.orderNumber} sent to the printer.`
          : `${pieceIds.length} selected garment tag(s) were added to the TSC queue.`;
      return { printed: true, notice, error: null };
    }
    return {
      printed: false,
      notice: null,
      error: `The reprint was saved but did not print (${stateLabel(job.state)}). Use Retry in the Print queue.`,
    };
  } catch (failure) {
    const sentence = failureMessage(failure);
    return {
      printed: false,
      notice: null,
      error:
        kind === 'bill'
          ? `The bill could not be printed: ${withinSentence(sentence)}. Press Reprint bill again to retry.`
          : `The tags reprint request may already be saved. Retry this same selection to safely resume: ${sentence}`,
    };
  }
}
