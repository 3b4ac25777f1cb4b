// The Print queue section: every saved print job, unfinished ones first, with the actions of
// each job; loaded on opening and again on "Refresh queue". "Open order" shows a job's order in
// the order detail, whose back button returns to the queue.

import { useEffect, useRef, useState } from 'preact/hooks';
import { invoke } from '../bridge';
import { OrderDetail } from '../pickup/OrderDetail';
import { kOrderGone } from '../pickup/OrdersScreen';
import type { SavedOrder } from '../pickup/types';
import type { ScreenProps } from '../screens';
import type { ActionReport } from '../shell/controller';
import { JobList } from './JobList';
import type { QueueJob } from './jobs';

export function PrintQueueScreen({ shell, account }: ScreenProps) {
  const [jobs, setJobs] = useState<QueueJob[] | null>(
    (shell.getState().printJobs as QueueJob[] | null) ?? null,
  );
  const [loading, setLoading] = useState(false);
  const [order, setOrder] = useState<SavedOrder | null>(null);
  // Only the newest list answer is shown, and only the order opened last.
  const request = useRef(0);
  const opening = useRef(0);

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

  const open = async (job: QueueJob) => {
    const mine = ++opening.current;
    const report = shell.beginAction();
    try {
      const found = await invoke<SavedOrder | null>('counter_get_order', { orderId: job.orderId });
      if (!report.current() || mine !== opening.current) return;
      if (found === null) throw new Error(kOrderGone);
      setOrder(found);
    } catch (failure) {
      if (mine === opening.current) report.fail(failure);
    }
  };

  if (order !== null) {
    return (
      <OrderDetail
        shell={shell}
        account={account}
        order={order}
        onOrder={setOrder}
        onBack={() => {
          ++opening.current;
          setOrder(null);
          // What was done on the order (a reprint, a trash) shows in the queue at once.
          void reload(shell.beginAction());
        }}
        onSearchPhone={() => {
          setOrder(null);
          shell.navigate('orders');
        }}
      />
    );
  }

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
        <JobList
          jobs={jobs}
          showOrder
          begin={() => shell.beginAction()}
          reload={reload}
          onOpen={(job) => void open(job)}
        />
      )}
    </section>
  );
}
