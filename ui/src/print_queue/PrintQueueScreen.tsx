// The Print queue section: every saved print job, unfinished ones first, with the actions of
// each job; loaded on opening and again on "Refresh queue".

import { useEffect, useRef, useState } from 'preact/hooks';
import { invoke } from '../bridge';
import type { ScreenProps } from '../screens';
import type { ActionReport } from '../shell/controller';
import { JobList } from './JobList';
import type { QueueJob } from './jobs';

export function PrintQueueScreen({ shell }: ScreenProps) {
  const [jobs, setJobs] = useState<QueueJob[] | null>(
    (shell.getState().printJobs as QueueJob[] | null) ?? null,
  );
  const [loading, setLoading] = useState(false);
  // Only the newest list answer is shown.
  const request = useRef(0);

  const reload = async (report: ActionReport) => {
    const mine = ++request.current;
    setLoading(true);
    try {
      const listed = await invoke<QueueJob[]>('counter_list_print_jobs');
      if (report.current() && mine === request.current) setJobs(listed);
    } catch (failure) {
      report.fail(failure);
    } finally {
      if (mine === request.current) setLoading(false);
    }
  };

  useEffect(() => {
    void reload(shell.beginAction());
  }, []);

  return (
    <section class="print-queue">
      <h1>Saved print queue</h1>
      <button
        type="button"
        data-testid="print-queue-refresh"
        disabled={loading}
        onClick={() => void reload(shell.beginAction())}
      >
        Refresh queue
      </button>
      {jobs !== null && (
        <JobList jobs={jobs} showOrder begin={() => shell.beginAction()} reload={reload} />
      )}
    </section>
  );
}
