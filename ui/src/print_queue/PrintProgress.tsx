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
  /** The order's pieces, so each tag id can be shown with its garment and service. */
  pieces?: readonly TagPiece[];
  jobs: readonly QueueJob[];
  onJobs: (jobs: QueueJob[]) => void;
}

/** What a piece of the saved order says about its tag. */
export interface TagPiece {
  shortId: string;
  garment: string;
  service: string;
}

/** "Shirt · Wash" for the tag id, from the order's pieces; null for an id none of them carries. */
export function tagGarment(pieces: readonly TagPiece[], shortId: string): string | null {
  const piece = pieces.find((candidate) => candidate.shortId === shortId);
  return piece === undefined ? null : `${piece.garment} · ${piece.service}`;
}

export function PrintProgress({
  shell,
  orderId,
  orderNumber,
  readyBy,
  tagIds,
  pieces = [],
  jobs,
  onJobs,
}: PrintProgressProps) {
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
      <JobList jobs={jobs} showOrder={false} numberCopies begin={() => shell.beginAction()} reload={reload} />
      {tagIds.length > 0 && (
        <div class="tag-reprint">
          <ul class="tag-choices">
            {tagIds.map((id) => {
              const garment = tagGarment(pieces, id);
              return (
                <li key={id}>
                  <label>
                    <input
                      type="checkbox"
                      data-testid="print-progress-tag"
                      data-tag-id={id}
                      checked={ticked.has(id)}
                      onChange={() => toggle(id)}
                    />
                    <span class="tag-id">{id}</span>{' '}
                    {garment !== null && (
                      <span class="tag-garment" data-testid="print-progress-tag-garment">
                        {garment}
                      </span>
                    )}
                  </label>
                </li>
              );
            })}
          </ul>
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
