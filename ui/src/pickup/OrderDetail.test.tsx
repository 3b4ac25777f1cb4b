// The pickup form of the order detail: what it sends, in which order, with which keys.
import { render } from 'preact';
import { act } from 'preact/test-utils';
import { useState } from 'preact/hooks';
import { afterEach, beforeEach, describe, expect, it } from 'vitest';
import { ShellController } from '../shell/controller';
import { all, click, find, flush, get, text, type } from '../testing/dom';
import { fails, FakeChannel, removeChannel, settle } from '../testing/fakeChannel';
import type { Account } from '../types';
import { OrderDetail } from './OrderDetail';
import type { SavedOrder } from './types';

const staff: Account = { id: 'a-2', fullName: 'Ravi', role: 'staff', active: true };

function order(patch: Partial<SavedOrder> = {}): SavedOrder {
  return {
    orderId: 'o-1',
    orderNumber: '202612190001',
    customerName: 'Asha',
    customerPhone: '9876543210',
    receivedAt: '2026-12-19T05:00:00Z',
    promisedAt: '2026-12-21T05:00:00Z',
    status: 'ready',
    paymentStatus: 'unpaid',
    collectedAt: null,
    totalMinor: 30000,
    subtotalMinor: 30000,
    discountMinor: 0,
    paidMinor: 0,
    balanceMinor: 30000,
    refundDueMinor: 0,
    manualDiscountMinor: 0,
    payments: [],
    lines: [
      { itemId: 'i-1', garmentId: 'g-shirt', serviceId: 'svc-wash', garment: 'Shirt', service: 'Wash', quantity: 1, unitPriceMinor: 10000, lineTotalMinor: 10000, pieceCount: 1, handedOverCount: 0 },
      { itemId: 'i-2', garmentId: 'g-saree', serviceId: 'svc-dry', garment: 'Saree', service: 'Dry clean', quantity: 1, unitPriceMinor: 20000, lineTotalMinor: 20000, pieceCount: 1, handedOverCount: 0 },
    ],
    pieces: [],
    ...patch,
  };
}

let container: HTMLElement;
let channel: FakeChannel;
let shell: ShellController;

function Host({ initial }: { initial: SavedOrder }) {
  const [shown, setShown] = useState(initial);
  return (
    <OrderDetail shell={shell} account={staff} order={shown} onOrder={setShown} onBack={() => {}} onTrashed={() => {}} onSearchPhone={() => {}} />
  );
}

async function show(initial: SavedOrder) {
  await act(async () => {
    render(<Host initial={initial} />, container);
    await settle();
  });
}

beforeEach(() => {
  channel = new FakeChannel().install();
  shell = new ShellController(() => true);
  container = document.createElement('div');
  document.body.appendChild(container);
});
afterEach(() => {
  render(null, container);
  container.remove();
  removeChannel();
});

describe('pickup', () => {
  it('takes a part payment, hands over the ticked line, then the rest collects the order', async () => {
    const paid = order({ paidMinor: 10000, balanceMinor: 20000 });
    const partly = order({
      paidMinor: 10000,
      balanceMinor: 20000,
      lines: [{ ...order().lines[0], handedOverCount: 1 }, order().lines[1]],
    });
    const collected = order({ status: 'collected', paidMinor: 30000, balanceMinor: 0, lines: partly.lines.map((l) => ({ ...l, handedOverCount: 1 })) });
    channel.handlers = {
      counter_record_payment: () => paid,
      counter_hand_over_items: (args) => ((args.itemIds as string[]).includes('i-2') ? collected : partly),
    };
    await show(order());
    await click(get('tick-i-2'));
    // Only the shirt is ticked: 10000 × 30000 / 30000.
    expect((get('pickup-amount') as HTMLInputElement).value).toBe('100.00');
    expect(text('pickup-send')).toBe('Receive ₹100.00 and hand over 1 piece');
    await click(get('pickup-send'));
    await flush();
    expect(channel.names()).toEqual(['counter_record_payment', 'counter_hand_over_items']);
    const [, payment] = channel.commands()[0];
    expect(payment).toMatchObject({ orderId: 'o-1', input: { amountMinor: 10000, method: 'cash' } });
    expect(channel.commands()[1][1]).toEqual({ orderId: 'o-1', itemIds: ['i-1'] });
    expect(shell.getState().notice).toBe('Received ₹100.00. 1 piece handed over.');

    channel.handlers.counter_record_payment = () => ({ ...collected, status: 'ready', lines: partly.lines, paidMinor: 30000, balanceMinor: 0 });
    expect(text('pickup-send')).toBe('Receive ₹200.00 and hand over 1 piece');
    await click(get('pickup-send'));
    await flush();
    expect(shell.getState().notice).toBe('Received ₹200.00. 1 piece handed over. Order collected.');
  });

  it('resends a failed payment with the same key while nothing changed', async () => {
    channel.handlers = { counter_record_payment: fails('Local counter database error: busy'), counter_get_order: () => order() };
    await show(order());
    await type('pickup-amount', '50');
    await click(get('tick-i-1'));
    await click(get('tick-i-2'));
    await click(get('pickup-send'));
    await flush();
    await click(get('pickup-send'));
    await flush();
    const keys = channel.commands().filter(([name]) => name === 'counter_record_payment').map(([, a]) => (a.input as { idempotencyKey: string }).idempotencyKey);
    expect(keys).toHaveLength(2);
    expect(keys[0]).toBe(keys[1]);
    await type('pickup-amount', '51');
    await click(get('pickup-send'));
    await flush();
    const third = channel.commands().filter(([name]) => name === 'counter_record_payment')[2][1].input as { idempotencyKey: string };
    expect(third.idempotencyKey).not.toBe(keys[0]);
  });

  it('keeps a failed split pending with its key and drops it on a refusal that stores nothing', async () => {
    channel.handlers = {
      counter_record_split_payment: fails('Local counter database error: busy'),
      counter_get_order: () => order(),
    };
    await show(order());
    const select = get('pickup-method') as HTMLSelectElement;
    await act(async () => {
      select.value = 'split';
      select.dispatchEvent(new Event('change'));
    });
    await type('pickup-cash', '100');
    await type('pickup-upi', '200');
    expect(text('pickup-send')).toBe('Receive ₹100.00 Cash + ₹200.00 UPI and hand over 2 pieces');
    await click(get('pickup-send'));
    await flush();
    expect(text('pickup-send')).toBe('Retry Cash + UPI payment');
    channel.handlers.counter_record_split_payment = fails('The split payment cannot exceed the outstanding balance.');
    await click(get('pickup-send'));
    await flush();
    const sent = channel.commands().filter(([name]) => name === 'counter_record_split_payment').map(([, a]) => a.input);
    expect(sent[0]).toEqual(sent[1]);
    expect(text('pickup-send')).toBe('Receive ₹100.00 Cash + ₹200.00 UPI and hand over 2 pieces');
    expect(channel.names()).not.toContain('counter_hand_over_items');
  });

  it('shows the refund of a cancelled order and offers no pickup', async () => {
    await show(order({ status: 'cancelled', refundDueMinor: 15000 }));
    expect(text('detail-refund')).toBe('₹150.00');
    expect(text('detail-cancelled')).toContain('This order was cancelled. Nothing can be paid or handed over.');
    expect(container.querySelector('[data-testid="pickup-send"]')).toBeNull();
  });
});

describe('a collected order', () => {
  const taken = order().lines.map((line) => ({ ...line, handedOverCount: line.pieceCount }));
  const collected = (patch: Partial<SavedOrder>) =>
    order({ status: 'collected', collectedAt: '2026-12-20T05:00:00Z', lines: taken, ...patch });

  it('with a balance left (a payment voided) takes that balance, and hands nothing over', async () => {
    const owing = collected({ paidMinor: 25700, balanceMinor: 4300, paymentStatus: 'partially_paid' });
    channel.handlers = {
      counter_record_payment: () => collected({ paidMinor: 30000, balanceMinor: 0, paymentStatus: 'paid' }),
    };
    await show(owing);
    expect(text('detail-state')).toBe('Collected');
    expect(all('tick-i-1')).toHaveLength(0);
    expect((get('pickup-amount') as HTMLInputElement).value).toBe('43.00');
    expect(text('pickup-send')).toBe('Receive ₹43.00');
    await type('pickup-amount', '50');
    expect(text('pickup-check')).toBe('The amount cannot be more than the balance of ₹43.00.');
    await type('pickup-amount', '43');
    await click(get('pickup-send'));
    await flush();
    expect(channel.names()).toEqual(['counter_record_payment']);
    expect(channel.commands()[0][1]).toMatchObject({ orderId: 'o-1', input: { amountMinor: 4300, method: 'cash' } });
    expect(shell.getState().notice).toBe('Received ₹43.00.');
    // Paid in full, the form goes.
    expect(find('pickup-send')).toBeNull();
  });

  it('with a balance left takes it as Cash + UPI as well', async () => {
    channel.handlers = {
      counter_record_split_payment: () => collected({ paidMinor: 30000, balanceMinor: 0 }),
    };
    await show(collected({ paidMinor: 25700, balanceMinor: 4300 }));
    const select = get('pickup-method') as HTMLSelectElement;
    await act(async () => {
      select.value = 'split';
      select.dispatchEvent(new Event('change'));
    });
    await type('pickup-cash', '20');
    await type('pickup-upi', '23');
    expect(text('pickup-send')).toBe('Receive ₹20.00 Cash + ₹23.00 UPI');
    await click(get('pickup-send'));
    await flush();
    expect(channel.names()).toEqual(['counter_record_split_payment']);
    expect(shell.getState().notice).toBe('Received ₹43.00 (₹20.00 Cash + ₹23.00 UPI).');
  });

  it.each([
    ['paid in full', 0],
    ['overpaid after an edit', -500],
  ])('%s offers no payment', async (_name, balanceMinor) => {
    await show(collected({ paidMinor: 30000 - balanceMinor, balanceMinor }));
    expect(find('pickup-send')).toBeNull();
  });
});

describe('money in the detail', () => {
  it('shows the discount between the lines and the total, grouped amounts and payment methods in words', async () => {
    const payment = { at: '2026-12-19T05:00:00Z', amountMinor: 100000, reference: null, kind: 'settlement', voided: false };
    await show(
      order({
        lines: [{ ...order().lines[0], quantity: 7, lineTotalMinor: 700000, pieceCount: 7 }],
        subtotalMinor: 700000,
        discountMinor: 70000,
        totalMinor: 630000,
        paidMinor: 200000,
        balanceMinor: 430000,
        payments: [
          { ...payment, id: 'pay-1', method: 'bank_transfer' },
          { ...payment, id: 'pay-2', method: 'upi' },
        ],
      }),
    );
    expect(text('detail-subtotal')).toBe('₹7,000.00');
    expect(text('detail-discount')).toBe('-₹700.00');
    expect(text('detail-total')).toBe('₹6,300.00');
    expect(text('detail-balance')).toBe('₹4,300.00');
    expect(text('payment-pay-1')).toContain(' · Bank transfer · ₹1,000.00');
    expect(text('payment-pay-2')).toContain(' · UPI · ₹1,000.00');
  });

  it('shows no discount line for an order without one', async () => {
    await show(order());
    expect(find('detail-discount')).toBeNull();
    expect(find('detail-subtotal')).toBeNull();
    expect(text('detail-total')).toBe('₹300.00');
  });
});
