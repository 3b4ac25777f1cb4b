// The trash control of an order row and of the order detail: an administrator moves the order to
// the trash after confirming; a staff member marks it for the owner with a reason.

import { useState } from 'preact/hooks';
import { invoke } from '../bridge';
import type { ShellController } from '../shell/controller';
import type { Account } from '../types';

export const kBadTrashReason = 'Enter a reason of 3 to 200 characters.';

export function validTrashReason(reason: string): boolean {
  const length = [...reason.trim()].length;
  return length >= 3 && length <= 200;
}

interface Props {
  shell: ShellController;
  account: Account;
  orderId: string;
  orderNumber: string;
  /** After a success: reload the search, close the detail. */
  onDone: (trashed: boolean) => void;
}

export function TrashControl({ shell, account, orderId, orderNumber, onDone }: Props) {
  const [asking, setAsking] = useState(false);
  const [reason, setReason] = useState('');
  const [busy, setBusy] = useState(false);

  const run = async (call: () => Promise<unknown>, notice: string, trashed: boolean) => {
    if (busy) return;
    const report = shell.beginAction();
    setBusy(true);
    try {
      await call();
      if (!report.current()) return;
      report.notify(notice);
      setAsking(false);
      setReason('');
      onDone(trashed);
    } catch (failure) {
      report.fail(failure);
    } finally {
      setBusy(false);
    }
  };

  if (account.role === 'admin') {
    if (!asking)
      return (
        <button type="button" onClick={() => setAsking(true)} data-testid={`trash-${orderId}`}>
          Move to trash
        </button>
      );
    return (
      <span class="confirm">
        Move order {orderNumber} to the trash?
        <button
          type="button"
          disabled={busy}
          onClick={() =>
            void run(
              () => invoke('counter_trash_order', { orderId }),
              `Order ${orderNumber} moved to the trash.`,
              true,
            )
          }
          data-testid={`trash-confirm-${orderId}`}
        >
          Move to trash
        </button>
        <button type="button" onClick={() => setAsking(false)}>
          Keep
        </button>
      </span>
    );
  }
  if (!asking)
    return (
      <button type="button" onClick={() => setAsking(true)} data-testid={`trash-${orderId}`}>
        Mark for trash
      </button>
    );
  return (
    <span class="confirm">
      <label class="field compact">
        <span>Reason</span>
        <input
          type="text"
          value={reason}
          onInput={(event) => setReason(event.currentTarget.value)}
          data-testid={`trash-reason-${orderId}`}
        />
      </label>
      <button
        type="button"
        disabled={busy}
        onClick={() => {
          if (!validTrashReason(reason)) {
            shell.beginAction().fail(new Error(kBadTrashReason));
            return;
          }
          void run(
            () => invoke('counter_request_order_trash', { orderId, reason: reason.trim() }),
            `Order ${orderNumber} was sent to the owner to be trashed. It still counts in sales until they approve.`,
            false,
          );
        }}
        data-testid={`trash-request-${orderId}`}
      >
        Mark for trash
      </button>
      <button type="button" onClick={() => setAsking(false)}>
        Cancel
      </button>
    </span>
  );
}
