// The order detail: its header with the bill preview, reprints, print status and bill editing,
// lines with what was taken, money and payment history, the pickup form (payment, split payment
// and hand-over, sent in that order with their keys), payment voids for administrators and the
// trash control.

import { useEffect, useRef, useState } from 'preact/hooks';
import { invoke } from '../bridge';
import { money } from '../money';
import { PrintProgress } from '../print_queue/PrintProgress';
import type { QueueJob } from '../print_queue/jobs';
import type { ShellController } from '../shell/controller';
import { useShellState } from '../shell/useShell';
import type { Account } from '../types';
import {
  atShop,
  billNumber,
  istTime,
  kMethods,
  kSplitDropSentences,
  openLines,
  paymentMethodLabel,
  pickupNotice,
  pickupState,
  planPickup,
  settlementKey,
  stateClass,
  suggestedAmount,
  takesTheRest,
  type Method,
  type SettlementKey,
} from './pickup';
import { BillEditor } from './BillEditor';
import { OrderBillPreview, reprintOrder, useOnce } from './OrderPrints';
import { TrashControl } from './TrashControl';
import type { SavedOrder } from './types';

export const kCancelledBanner = 'This order was cancelled. Nothing can be paid or handed over.';
export const kVoided = 'Payment voided. Give the money back to the customer if it was already taken.';

interface Props {
  shell: ShellController;
  account: Account;
  order: SavedOrder;
  onOrder: (order: SavedOrder) => void;
  onBack: () => void;
  /** The order was moved to the trash from here: the detail closes. */
  onTrashed: () => void;
  onSearchPhone: (phone: string) => void;
}

interface PendingSplit {
  cashMinor: number;
  upiMinor: number;
  idempotencyKey: string;
}

function newKey(): string {
  return crypto.randomUUID();
}

function ticksFor(order: SavedOrder): Set<string> {
  return new Set(openLines(order.lines).map((line) => line.itemId));
}

function messageOf(failure: unknown): string {
  return failure instanceof Error ? failure.message : '';
}

// A money amount typed at the pickup: decimal keyboard, the text kept as typed until the payment is sent.
function AmountField(props: {
  label: string;
  value: string;
  disabled?: boolean;
  onInput: (value: string) => void;
  testId: string;
}) {
  return (
    <label class="field">
      <span>{props.label}</span>
      <input
        type="text"
        inputMode="decimal"
        value={props.value}
        disabled={props.disabled}
        onInput={(event) => props.onInput(event.currentTarget.value)}
        data-testid={props.testId}
      />
    </label>
  );
}

export function OrderDetail({ shell, account, order, onOrder, onBack, onTrashed, onSearchPhone }: Props) {
  const [ticked, setTicked] = useState<Set<string>>(() => ticksFor(order));
  const [method, setMethod] = useState<Method>('cash');
  const [amount, setAmount] = useState<string | null>(null);
  const [cash, setCash] = useState('');
  const [upi, setUpi] = useState('');
  const [pending, setPending] = useState<PendingSplit | null>(null);
  const [busy, setBusy] = useState(false);
  const [voiding, setVoiding] = useState<string | null>(null);
  const [voidReason, setVoidReason] = useState('');
  const settlement = useRef<SettlementKey | null>(null);
  const { catalogue } = useShellState(shell);
  const [editing, setEditing] = useState(false);
  // The order's print jobs as last listed, and whether the print progress view shows them.
  const [jobs, setJobs] = useState<QueueJob[]>([]);
  const [statusOpen, setStatusOpen] = useState(false);
  const [reprintingBill, runBillReprint] = useOnce();
  const [reprintingTags, runTagReprint] = useOnce();
  const [loadingJobs, runJobLoad] = useOnce();

  useEffect(() => {
    setTicked(ticksFor(order));
    setEditing(false);
    setJobs([]);
    setStatusOpen(false);
  }, [order.orderId]);

  const balance = Math.max(0, order.balanceMinor);
  // Items are handed over until the order is collected; money is taken as long as some is owed,
  // since a voided payment or a raised bill can leave a balance on an order already collected.
  const handsOver = order.status !== 'cancelled' && order.status !== 'collected';
  const takesPayment = handsOver || (order.status === 'collected' && balance > 0);
  // With nothing left at the shop to tick, what is owed is the balance.
  const suggestion = handsOver ? suggestedAmount(order.lines, ticked, order.totalMinor, balance) : balance;
  const shownAmount = amount ?? (suggestion > 0 ? (suggestion / 100).toFixed(2) : '');
  const plan = planPickup(order.lines, ticked, balance, {
    method,
    amount: shownAmount,
    cash: pending ? (pending.cashMinor / 100).toFixed(2) : cash,
    upi: pending ? (pending.upiMinor / 100).toFixed(2) : upi,
    splitSaved: false,
  });
  const label = pending ? 'Retry Cash + UPI payment' : plan.label;
  const tagIds = order.pieces.filter((piece) => piece.tagged).map((piece) => piece.shortId);

  const showPrintStatus = () =>
    runJobLoad(async () => {
      const report = shell.beginAction();
      try {
        const listed = await invoke<QueueJob[]>('counter_list_print_jobs', { orderId: order.orderId });
        if (!report.current()) return;
        setJobs(listed);
        setStatusOpen(true);
      } catch (failure) {
        report.fail(failure);
      }
    });

  const send = async () => {
    if (busy || plan.error !== null) return;
    const report = shell.beginAction();
    setBusy(true);
    let current = order;
    let received = 0;
    let split: { cash: number; upi: number } | null = null;
    let handed = 0;
    let succeeded = false;
    const lastItems = takesTheRest(order.lines, ticked);
    try {
      if (method === 'split') {
        const input = pending ?? {
          cashMinor: plan.cashMinor,
          upiMinor: plan.upiMinor,
          idempotencyKey: newKey(),
        };
        setPending(input);
        current = await invoke<SavedOrder>('counter_record_split_payment', { orderId: order.orderId, input });
        setPending(null);
        succeeded = true;
        received = input.cashMinor + input.upiMinor;
        split = { cash: input.cashMinor, upi: input.upiMinor };
        onOrder(current);
      } else if (plan.amountMinor > 0) {
        settlement.current = settlementKey(settlement.current, order.orderId, plan.amountMinor, method, newKey);
        current = await invoke<SavedOrder>('counter_record_payment', {
          orderId: order.orderId,
          input: { amountMinor: plan.amountMinor, method, idempotencyKey: settlement.current.key },
        });
        settlement.current = null;
        succeeded = true;
        received = plan.amountMinor;
        onOrder(current);
      }
      const items = current.lines.filter((line) => ticked.has(line.itemId) && atShop(line) > 0);
      if (items.length > 0) {
        if (split !== null && lastItems && current.balanceMinor > 0) {
          throw new Error(
            `These are the last items: take the whole balance first (${money(current.balanceMinor)} more).`,
          );
        }
        handed = items.reduce((sum, line) => sum + atShop(line), 0);
        current = await invoke<SavedOrder>('counter_hand_over_items', {
          orderId: order.orderId,
          itemIds: items.map((line) => line.itemId),
        });
        onOrder(current);
      }
      if (!report.current()) return;
      report.notify(
        pickupNotice({
          receivedMinor: received,
          cashMinor: split?.cash,
          upiMinor: split?.upi,
          handedOver: handed,
          // Only a pickup that collected the order says so, not a payment on one collected before.
          collected: current.status === 'collected' && order.status !== 'collected',
        }),
      );
      setTicked(ticksFor(current));
      setAmount(null);
      setCash('');
      setUpi('');
    } catch (failure) {
      report.fail(failure);
      if (method === 'split' && !succeeded && kSplitDropSentences.includes(messageOf(failure))) setPending(null);
      try {
        const reloaded = await invoke<SavedOrder | null>('counter_get_order', { orderId: order.orderId });
        if (reloaded) {
          if (method !== 'split' && reloaded.balanceMinor !== current.balanceMinor) settlement.current = null;
          onOrder(reloaded);
        }
      } catch {
        // The failure already shown is the one that matters.
      }
    } finally {
      setBusy(false);
    }
  };

  const voidPayment = async (paymentId: string) => {
    const reason = voidReason.trim();
    const report = shell.beginAction();
    if ([...reason].length < 3 || [...reason].length > 200) {
      report.fail(new Error('Give a reason of 3 to 200 characters.'));
      return;
    }
    try {
      const updated = await invoke<SavedOrder>('counter_void_payment', {
        orderId: order.orderId,
        paymentId,
        reason,
      });
      onOrder(updated);
      setVoiding(null);
      setVoidReason('');
      report.notify(kVoided);
    } catch (failure) {
      report.fail(failure);
    }
  };

  const pickupCounts = {
    status: order.status,
    pieceCount: order.lines.reduce((sum, line) => sum + line.pieceCount, 0),
    handedOverCount: order.lines.reduce((sum, line) => sum + line.handedOverCount, 0),
  };
  const stateLine = pickupState(pickupCounts);

  return (
    <section class="order-detail" data-testid="order-detail">
      <div class="detail-title">
        <button type="button" class="back" onClick={onBack} data-testid="detail-back">
          Back
        </button>
        <h1 data-testid="detail-number">{billNumber(order.orderNumber)}</h1>
        <span class={`pickup-state ${stateClass(pickupCounts)}`} data-testid="detail-state">
          {stateLine}
        </span>
      </div>
      <p class="detail-who">
        <button
          type="button"
          class="link"
          onClick={() => onSearchPhone(order.customerPhone)}
          data-testid="detail-customer"
        >
          {order.customerName} · {order.customerPhone}
        </button>{' '}
        <span class="muted">Received {istTime(order.receivedAt)}</span>
      </p>
      <div class="actions detail-actions">
        <OrderBillPreview
          shell={shell}
          orderId={order.orderId}
          label="Preview bill"
          testId="detail-preview"
          onJobs={setJobs}
        />
        <button
          type="button"
          disabled={reprintingBill}
          onClick={() => void runBillReprint(() => reprintOrder(shell, order.orderId, 'bill', [], setJobs))}
          data-testid="detail-reprint-bill"
        >
          Reprint bill
        </button>
        {tagIds.length > 0 && (
          <button
            type="button"
            disabled={reprintingTags}
            onClick={() => void runTagReprint(() => reprintOrder(shell, order.orderId, 'tags', tagIds, setJobs))}
            data-testid="detail-reprint-tags"
          >
            Reprint tags
          </button>
        )}
        <button type="button" disabled={loadingJobs} onClick={() => void showPrintStatus()} data-testid="detail-print-status">
          Print status
        </button>
        {account.role === 'admin' && catalogue !== null && order.status !== 'cancelled' && !editing && (
          <button type="button" onClick={() => setEditing(true)} data-testid="detail-edit">
            Edit bill
          </button>
        )}
        <TrashControl
          shell={shell}
          account={account}
          orderId={order.orderId}
          orderNumber={order.orderNumber}
          onDone={(trashed) => {
            if (trashed) onTrashed();
          }}
        />
      </div>
      {statusOpen && (
        <div class="detail-print-status">
          <PrintProgress
            shell={shell}
            orderId={order.orderId}
            orderNumber={order.orderNumber}
            readyBy={order.promisedAt === null ? null : istTime(order.promisedAt)}
            tagIds={tagIds}
            pieces={order.pieces}
            jobs={jobs}
            onJobs={setJobs}
          />
          <button type="button" onClick={() => setStatusOpen(false)} data-testid="detail-print-status-close">
            Close print status
          </button>
        </div>
      )}
      {editing && account.role === 'admin' && catalogue !== null && order.status !== 'cancelled' && (
        <BillEditor
          shell={shell}
          order={order}
          catalogue={catalogue}
          onOrder={onOrder}
          onClose={() => setEditing(false)}
        />
      )}
      {order.status === 'cancelled' && (
        <p class="banner" data-testid="detail-cancelled">
          {kCancelledBanner} Refund due: <span data-testid="detail-refund">{money(order.refundDueMinor)}</span>
        </p>
      )}
      {order.status === 'collected' && order.collectedAt && (
        <p data-testid="detail-collected">Collected {istTime(order.collectedAt)}</p>
      )}
      <div class="detail-body">
        <div class="detail-bill">
          <table class="detail-lines">
            <thead>
              <tr>
                <th scope="col">
                  <span class="visually-hidden">Taking now</span>
                </th>
                <th scope="col" class="amount">
                  Qty
                </th>
                <th scope="col">Garment</th>
                <th scope="col">Service</th>
                <th scope="col" class="amount">
                  Amount
                </th>
                <th scope="col">Pickup</th>
              </tr>
            </thead>
            <tbody>
              {order.lines.map((line) => (
                <tr key={line.itemId} data-testid={`line-${line.itemId}`}>
                  <td>
                    {handsOver && atShop(line) > 0 && (
                      <input
                        type="checkbox"
                        checked={ticked.has(line.itemId)}
                        aria-label={`Taking ${line.garment} · ${line.service} now`}
                        onChange={(event) => {
                          const next = new Set(ticked);
                          if (event.currentTarget.checked) next.add(line.itemId);
                          else next.delete(line.itemId);
                          setTicked(next);
                        }}
                        data-testid={`tick-${line.itemId}`}
                      />
                    )}
                  </td>
                  <td class="amount">{line.quantity}</td>
                  <td>{line.garment}</td>
                  <td>{line.service}</td>
                  <td class="amount">{money(line.lineTotalMinor)}</td>
                  <td>
                    {line.handedOverCount >= line.pieceCount && line.pieceCount > 0
                      ? 'Taken'
                      : line.handedOverCount > 0
                        ? `${line.handedOverCount} of ${line.pieceCount} taken`
                        : 'At the shop'}
                  </td>
                </tr>
              ))}
            </tbody>
          </table>
          <dl class="detail-money">
            {order.discountMinor > 0 && (
              <>
                <dt>Subtotal</dt>
                <dd data-testid="detail-subtotal">{money(order.subtotalMinor)}</dd>
                <dt>Discount</dt>
                <dd data-testid="detail-discount">{money(-order.discountMinor)}</dd>
              </>
            )}
            <dt>Total</dt>
            <dd class="strong" data-testid="detail-total">
              {money(order.totalMinor)}
            </dd>
            <dt>Paid</dt>
            <dd>{money(order.paidMinor)}</dd>
            <dt>Balance</dt>
            <dd class="strong" data-testid="detail-balance">
              {money(balance)}
            </dd>
          </dl>
          {order.payments.length > 0 && <h2>Payments</h2>}
          <ul class="payments">
            {order.payments.map((payment) => (
              <li key={payment.id} class={payment.voided ? 'voided' : undefined} data-testid={`payment-${payment.id}`}>
                <span>
                  {istTime(payment.at)} · {paymentMethodLabel(payment.method)} · {money(payment.amountMinor)}
                  {payment.voided ? ' · voided' : ''}
                </span>
                {account.role === 'admin' && !payment.voided && order.status !== 'cancelled' && (
                  <>
                    {voiding === payment.id ? (
                      <span class="void-form">
                        <label class="field compact">
                          <span>Reason for voiding</span>
                          <input
                            type="text"
                            value={voidReason}
                            onInput={(event) => setVoidReason(event.currentTarget.value)}
                            data-testid={`void-reason-${payment.id}`}
                          />
                        </label>
                        <button
                          type="button"
                          onClick={() => void voidPayment(payment.id)}
                          data-testid={`void-confirm-${payment.id}`}
                        >
                          Void payment
                        </button>
                      </span>
                    ) : (
                      <button type="button" onClick={() => setVoiding(payment.id)} data-testid={`void-${payment.id}`}>
                        Void
                      </button>
                    )}
                  </>
                )}
              </li>
            ))}
          </ul>
        </div>
        {takesPayment && (
          <form
            class="pickup"
            aria-labelledby="pickup-title"
            onSubmit={(event) => {
              event.preventDefault();
              void send();
            }}
          >
            <h2 id="pickup-title">{handsOver ? 'Pickup' : 'Take the balance'}</h2>
            <label class="field">
              <span>Method</span>
              <select
                value={method}
                disabled={pending !== null}
                onChange={(event) => setMethod(event.currentTarget.value as Method)}
                data-testid="pickup-method"
              >
                {kMethods.map((option) => (
                  <option key={option.value} value={option.value}>
                    {option.label}
                  </option>
                ))}
              </select>
            </label>
            {method === 'split' ? (
              <div class="pickup-split">
                <AmountField
                  label="Cash"
                  value={pending ? (pending.cashMinor / 100).toFixed(2) : cash}
                  disabled={pending !== null}
                  onInput={setCash}
                  testId="pickup-cash"
                />
                <AmountField
                  label="UPI"
                  value={pending ? (pending.upiMinor / 100).toFixed(2) : upi}
                  disabled={pending !== null}
                  onInput={setUpi}
                  testId="pickup-upi"
                />
              </div>
            ) : (
              <AmountField label="Amount" value={shownAmount} onInput={setAmount} testId="pickup-amount" />
            )}
            {plan.error && !pending && (
              <p class="pickup-check" role="status" data-testid="pickup-check">
                {plan.error}
              </p>
            )}
            <button
              type="submit"
              class="primary"
              disabled={busy || (plan.error !== null && !pending)}
              data-testid="pickup-send"
            >
              {label}
            </button>
          </form>
        )}
      </div>
    </section>
  );
}
