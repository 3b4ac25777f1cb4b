// Printing from a saved order: its bill preview (with "Print this bill"), reprints of the bill and
// of its tags, and the order's print jobs for the print progress view. Each of these ignores a
// second press while the first one runs.

import { useRef, useState } from 'preact/hooks';
import { invoke } from '../bridge';
import { BillPreviewDialog } from '../printing/BillPreviewDialog';
import type { BillPreview } from '../printing/billPreview';
import { reprint, type QueueJob } from '../print_queue/jobs';
import type { ShellController } from '../shell/controller';

/** Runs `action` unless the previous run through the same guard is still going. */
export function useOnce(): [boolean, (action: () => Promise<void>) => Promise<void>] {
  const running = useRef(false);
  const [busy, setBusy] = useState(false);
  const run = async (action: () => Promise<void>) => {
    if (running.current) return;
    running.current = true;
    setBusy(true);
    try {
      await action();
    } finally {
      running.current = false;
      setBusy(false);
    }
  };
  return [busy, run];
}

/**
 * Reprints the order's bill or tags and reports how it went; then, for a screen that shows the
 * order's jobs, lists them again.
 */
export async function reprintOrder(
  shell: ShellController,
  orderId: string,
  kind: 'bill' | 'tags',
  pieceIds: readonly string[],
  onJobs?: (jobs: QueueJob[]) => void,
): Promise<void> {
  const report = shell.beginAction();
  const outcome = await reprint(orderId, kind, pieceIds);
  if (outcome.notice !== null) report.notify(outcome.notice);
  if (outcome.error !== null) report.fail(new Error(outcome.error));
  if (onJobs === undefined) return;
  try {
    const jobs = await invoke<QueueJob[]>('counter_list_print_jobs', { orderId });
    if (report.current()) onJobs(jobs);
  } catch (failure) {
    report.fail(failure);
  }
}

interface PreviewProps {
  shell: ShellController;
  orderId: string;
  label: string;
  testId: string;
  onJobs?: (jobs: QueueJob[]) => void;
}

/** A button that shows the saved order's bill as it would print, with "Print this bill" beside Close. */
export function OrderBillPreview({ shell, orderId, label, testId, onJobs }: PreviewProps) {
  const [preview, setPreview] = useState<BillPreview | null>(null);
  const [previewing, runPreview] = useOnce();
  const [printing, runPrint] = useOnce();

  const show = () =>
    runPreview(async () => {
      const report = shell.beginAction();
      try {
        const drawn = await invoke<BillPreview>('counter_preview_order_bill', { orderId });
        if (report.current()) setPreview(drawn);
      } catch (failure) {
        report.fail(failure);
      }
    });

  return (
    <>
      <button type="button" disabled={previewing} onClick={() => void show()} data-testid={testId}>
        {label}
      </button>
      {preview && (
        <BillPreviewDialog preview={preview} onClose={() => setPreview(null)}>
          <button
            type="button"
            disabled={printing}
            onClick={() => void runPrint(() => reprintOrder(shell, orderId, 'bill', [], onJobs))}
            data-testid="preview-print-bill"
          >
            Print this bill
          </button>
        </BillPreviewDialog>
      )}
    </>
  );
}
