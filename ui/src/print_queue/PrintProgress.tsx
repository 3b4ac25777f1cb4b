// The print progress view of the open order: its jobs with their state and actions, and the
// reprint of ticked garment tags. Each action reloads the order's jobs.

import { useRef, useState } from 'preact/hooks';
import { invoke } from '../bridge';
import type { ShellController } from '../shell/controller';
import type { ActionReport } from '../shell/controller';
import { JobList } from './JobList';
import { reprint, type QueueJob } from './jobs';

export interface PrintProgressProps {
  shell: ShellController;
  orderId: string;
  orderNumber?: string;
  /** "Ready by" as shown, already in India Standard Time. */
  readyBy: string | null;
  /** The tag ids of the order's tagged pieces, for a reprint of some of them. */
  tagIds: readonly string[];
  jobs: readonly QueueJob[];
  onJobs: (jobs: QueueJob[]) => void;
}

export function PrintProgress({ shell, orderId, orderNumber, readyBy, tagIds, jobs, onJobs }: PrintProgressProps) {
  const [ticked, setTicked] = useState<ReadonlySet<string>>(new Set());
  const [reprinting, setReprinting] = useState(false);
  const running = useRef(false);

  const reload = async (report: ActionReport) => {
    try {
      const listed = await invoke<QueueJob[]>('counter_list_print_jobs', { orderId });
      if (report.current()) onJobs(listed);
    } catch (failure) {
      report.fail(failure);
    }
  };

  const reprintTicked = async () => {
    if (running.current || ticked.size === 0) return;
    running.current = true;
    setReprinting(true);
    const report = shell.beginAction();
    try {
      const outcome = await reprint(orderId, 'tags', [...ticked]);
      if (outcome.printed) setTicked(new Set());
      if (outcome.notice !== null) report.notify(outcome.notice);
      if (outcome.error !== null) report.fail(new Error(outcome.error));
    } finally {
      running.current = false;
      setReprinting(false);
    }
    await reload(report);
  };

  const toggle = (id: string) =>
    setTicked((chosen) => {
      const next = new Set(chosen);
      if (next.has(id)) next.delete(id);
      else next.add(id);
      return next;
    });

  return (
    <section class="print-progress" data-testid="print-progress">
      <h2>Print progress</h2>
      {orderNumber !== undefined && <p data-testid="print-progress-order">Order {orderNumber}</p>}
      {readyBy !== null && <p data-testid="print-progress-ready">Ready by {readyBy} IST</p>}
      <JobList jobs={jobs} showOrder={false} begin={() => shell.beginAction()} reload={reload} />
      {tagIds.length > 0 && (
        <div class="tag-reprint">
          {tagIds.map((id) => (
            <label key={id}>
              <input
                type="checkbox"
                data-testid="print-progress-tag"
                data-tag-id={id}
                checked={ticked.has(id)}
                onChange={() => toggle(id)}
              />
              {id}
            </label>
          ))}
          <button
            type="button"
            data-testid="print-progress-reprint-tags"
            disabled={ticked.size === 0 || reprinting}
            onClick={() => void reprintTicked()}
          >
            Reprint selected tags ({ticked.size})
          </button>
        </div>
      )}
    </section>
  );
}
