// Opening one order from a screen that lists orders: the order is read again, only the order asked
// for last is shown, and it is shown in place of the list, to which the detail's back button and
// the section's own navigation entry return, as the list was left. Orders / Pickup, the print
// queue, the dashboard and a customer's recent orders all open orders this way.

import type { JSX } from 'preact';
import { useEffect, useRef, useState } from 'preact/hooks';
import { invoke } from '../bridge';
import type { ShellController } from '../shell/controller';
import type { Account } from '../types';
import { OrderDetail } from './OrderDetail';
import type { SavedOrder } from './types';

export const kOrderGone = 'This order is no longer available.';

export interface OpenOrderOptions {
  /** Runs once back has returned to the list, e.g. to list it again with what was done. */
  onBack?: () => void;
  /**
   * Where the customer link goes. Orders / Pickup searches in place; every other screen leaves
   * it out, and the link opens Orders / Pickup searching that mobile number.
   */
  onSearchPhone?: (phone: string) => void;
  /**
   * Runs as soon as the detail has moved its order to the trash, before `onBack`, so the list can
   * drop the order without waiting for its next answer.
   */
  onTrashed?: (orderId: string) => void;
}

export interface OpenOrder {
  /** Reads the order and shows it; a failure leaves the list shown, with its sentence. */
  open(orderId: string): Promise<void>;
  /** The open order's detail to render instead of the list, or null while none is open. */
  detail: JSX.Element | null;
}

export function useOpenOrder(
  shell: ShellController,
  account: Account,
  options: OpenOrderOptions = {},
): OpenOrder {
  const [order, setOrder] = useState<SavedOrder | null>(null);
  // Bumped by each open and by back, so an answer that arrives later than either is dropped.
  const opening = useRef(0);

  const open = async (orderId: string) => {
    const mine = ++opening.current;
    const report = shell.beginAction();
    try {
      const found = await invoke<SavedOrder | null>('counter_get_order', { orderId });
      if (!report.current() || mine !== opening.current) return;
      if (found === null) throw new Error(kOrderGone);
      setOrder(found);
    } catch (failure) {
      if (mine === opening.current) report.fail(failure);
    }
  };

  const close = () => {
    ++opening.current;
    setOrder(null);
  };

  const back = () => {
    close();
    options.onBack?.();
  };
  // The handler of the latest render, so the subscription below need not be renewed each time.
  const backFromMenu = useRef(back);
  backFromMenu.current = () => {
    if (order !== null) back();
  };
  useEffect(() => {
    let seen = shell.getState().listRequests;
    return shell.subscribe(() => {
      const requests = shell.getState().listRequests;
      if (requests === seen) return;
      seen = requests;
      backFromMenu.current();
    });
  }, [shell]);

  // An answer of the detail's own (a payment, a hand-over) that arrives after back was pressed
  // must not open the order again over the list.
  const replace = (next: SavedOrder) =>
    setOrder((shown) => (shown !== null && shown.orderId === next.orderId ? next : shown));

  const detail =
    order === null ? null : (
      <OrderDetail
        shell={shell}
        account={account}
        order={order}
        onOrder={replace}
        onBack={back}
        onTrashed={() => {
          options.onTrashed?.(order.orderId);
          back();
        }}
        onSearchPhone={(phone) => {
          close();
          if (options.onSearchPhone) options.onSearchPhone(phone);
          else shell.searchOrdersByPhone(phone);
        }}
      />
    );

  return { open, detail };
}
