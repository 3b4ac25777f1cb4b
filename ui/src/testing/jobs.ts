// A print job as the queue commands answer it, for tests: a waiting bill of order o-1 unless told otherwise.
import type { QueueJob } from '../print_queue/jobs';

export function queueJob(patch: Partial<QueueJob> = {}): QueueJob {
  return {
    id: 'j-1',
    kind: 'bill',
    state: 'pending',
    printerId: null,
    osJobId: null,
    lastError: null,
    orderId: 'o-1',
    orderNumber: '202612190001',
    ...patch,
  };
}
