// The Trash section: the orders in the trash, each with "Restore".

import { useEffect, useState } from 'preact/hooks';
import { invoke } from '../bridge';
import { money } from '../money';
import { billNumber, istTime } from '../pickup/pickup';
import type { TrashedOrder } from '../pickup/types';
import type { ScreenProps } from '../screens';

export const kTrashEmpty = 'The trash is empty.';

export function TrashScreen({ shell }: ScreenProps) {
  const [orders, setOrders] = useState<TrashedOrder[] | null>(null);
  const [busy, setBusy] = useState(false);

  const load = async (report = shell.beginAction()) => {
    try {
      const listed = await invoke<TrashedOrder[]>('counter_list_trashed_orders');
      if (report.current()) setOrders(listed);
    } catch (failure) {
      report.fail(failure);
    }
  };
  useEffect(() => {
    void load();
  }, []);

  const restore = async (order: TrashedOrder) => {
    if (busy) return;
    const report = shell.beginAction();
    setBusy(true);
    try {
      await invoke('counter_restore_order', { orderId: order.orderId });
      report.notify(`Order ${order.orderNumber} restored. It counts in sales and the order list again.`);
      await load(report);
    } catch (failure) {
      report.fail(failure);
    } finally {
      setBusy(false);
    }
  };

  return (
    <section class="trash" data-testid="trash-screen">
      <h1>Trash</h1>
      {orders !== null && orders.length === 0 && <p data-testid="trash-empty">{kTrashEmpty}</p>}
      {(orders ?? []).map((order) => (
        <div class="trashed-order" key={order.orderId} data-testid={`trashed-${order.orderId}`}>
          <span class="order-number">{billNumber(order.orderNumber)}</span> <span>{order.customerName}</span>{' '}
          <span>{money(order.totalMinor)}</span> <span class="muted">Received {istTime(order.receivedAt)}</span>{' '}
          <span class="muted">
            Trashed {istTime(order.trashedAt)} by {order.trashedBy}
          </span>{' '}
          <span>{order.reason}</span>
          <button
            type="button"
            disabled={busy}
            onClick={() => void restore(order)}
            data-testid={`restore-${order.orderId}`}
          >
            Restore
          </button>
        </div>
      ))}
    </section>
  );
}
