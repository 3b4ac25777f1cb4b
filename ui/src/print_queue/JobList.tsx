// A list of print jobs with their state, last error and the action each state offers: resume a
// waiting job, retry a failed one, and for one that may have printed a warning first, then a
// confirmed reprint. A second press while an action runs is ignored. A waiting job that the page is
// sending reads as being sent, with nothing to press, until its answer is listed.

import { useEffect, useRef, useState } from 'preact/hooks';
import { billNumber } from '../pickup/pickup';
import type { ActionReport } from '../shell/controller';
import {
  actionFor,
  kindLabel,
  kUncertainWarning,
  numberedKindLabels,
  onSendingChange,
  runJobAction,
  shownState,
  stateLabel,
  whileSending,
  type JobAction,
  type QueueJob,
} from './jobs';

interface JobListProps {
  jobs: readonly QueueJob[];
  /** Whether each row names its order (the queue of every order does). */
  showOrder: boolean;
  /**
   * The jobs are one order's, oldest first: a second and later job of one kind is named with its
   * place ("Garment tags · copy 2").
   */
  numberCopies?: boolean;
  begin: () => ActionReport;
  /** Reloads the list after an action. */
  reload: (report: ActionReport) => Promise<void>;
  /** Opens the job's order; rows offer "Open order" only when given. */
  onOpen?: (job: QueueJob) => void;
}

const kActionLabels: Record<JobAction, string> = {
  resume: 'Resume printing',
  retry: 'Retry',
  confirm: 'I checked the printer, print again',
};

export function JobList({ jobs, showOrder, numberCopies = false, begin, reload, onOpen }: JobListProps) {
  const running = useRef(false);
  const [busy, setBusy] = useState<string | null>(null);
  const [warned, setWarned] = useState<ReadonlySet<string>>(new Set());
  // Drawn again whenever a dispatch call of the page starts or ends.
  const [, setDrawn] = useState(0);
  useEffect(() => onSendingChange(() => setDrawn((n) => n + 1)), []);

  const act = async (job: QueueJob, action: JobAction) => {
    if (running.current) return;
    running.current = true;
    setBusy(job.id);
    const report = begin();
    const run = async () => {
      try {
        await runJobAction(job, action);
      } catch (failure) {
        report.fail(failure);
      } finally {
        running.current = false;
        setBusy(null);
        setWarned((shown) => {
          const next = new Set(shown);
          next.delete(job.id);
          return next;
        });
      }
      await reload(report);
    };
    // A resumed job is being sent until the list read after its answer shows how it went.
    await (action === 'resume' ? whileSending([job.id], run) : run());
  };

  if (jobs.length === 0) return <p data-testid="print-jobs-empty">No print jobs.</p>;
  const kinds = numberCopies ? numberedKindLabels(jobs) : jobs.map((job) => kindLabel(job.kind));
  return (
    <ul class="print-jobs">
      {jobs.map((job, index) => {
        const state = shownState(job);
        const action = actionFor({ ...job, state });
        return (
          <li key={job.id} data-testid="print-job" data-job-id={job.id} data-state={job.state}>
            {showOrder && (
              <span class="job-order" data-testid="print-job-order">
                {billNumber(job.orderNumber)}
              </span>
            )}
            <span class="job-kind" data-testid="print-job-kind">
              {kinds[index]}
            </span>
            <span class={`job-state ${state}`} data-testid="print-job-state">
              {stateLabel(state)}
            </span>
            {job.lastError !== null && (
              <span class="job-reason" data-testid="print-job-error">
                {job.lastError}
              </span>
            )}
            {action === 'confirm' && warned.has(job.id) && (
              <span class="job-warning" data-testid="print-job-warning">
                {kUncertainWarning}
              </span>
            )}
            <span class="job-actions">
              {action === 'confirm' && !warned.has(job.id) && (
                <button
                  type="button"
                  data-testid="print-job-check"
                  disabled={busy !== null}
                  onClick={() => setWarned((shown) => new Set(shown).add(job.id))}
                >
                  Print again
                </button>
              )}
              {action !== null && (action !== 'confirm' || warned.has(job.id)) && (
                <button
                  type="button"
                  data-testid={`print-job-${action}`}
                  disabled={busy !== null}
                  onClick={() => void act(job, action)}
                >
                  {busy === job.id ? 'Working…' : kActionLabels[action]}
                </button>
              )}
              {onOpen !== undefined && (
                <button type="button" data-testid="print-job-open" onClick={() => onOpen(job)}>
                  Open order
                </button>
              )}
            </span>
          </li>
        );
      })}
    </ul>
  );
}
