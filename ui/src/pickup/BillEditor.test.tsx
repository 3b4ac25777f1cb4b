// Editing a bill on the order detail: the quote a moment after the last change (late answers
// dropped), the lock, and the edit that is saved with its reason and the total shown.
import { render } from 'preact';
import { act } from 'preact/test-utils';
import { useState } from 'preact/hooks';
import { afterEach, beforeEach, describe, expect, it } from 'vitest';
import type { OrderInput, Quote } from '../orders/types';
import { ShellController } from '../shell/controller';
import { admin } from '../testing/accounts';
import { all, click, find, get, text, type } from '../testing/dom';
import { deferred, fails, FakeChannel, removeChannel, settle } from '../testing/fakeChannel';
import { OrderDetail } from './OrderDetail';
import { catalogue, savedOrder } from './testOrders';
import type { SavedOrder } from './types';
import { quoteOf } from '../testing/quotes';

function priced(input: OrderInput): Quote {
  const lines = input.items.map((item) => ({
    garmentId: item.garmentId,
    serviceId: item.serviceId,
    garment: item.garmentId,
    service: item.serviceId,
    serviceKey: 'wash',
    quantity: item.quantity,
    unitPriceMinor: item.unitPriceOverrideMinor!,
    listPriceMinor: 6000,
    lineTotalMinor: item.quantity * item.unitPriceOverrideMinor!,
    rateVersion: 1,
  }));
  return quoteOf(lines, input.manualDiscountMinor ?? 0);
}

let container: HTMLElement;
let channel: FakeChannel;
let shell: ShellController;

function Host({ initial }: { initial: SavedOrder }) {
  const [shown, setShown] = useState(initial);
  return <OrderDetail shell={shell} account={admin} order={shown} onOrder={setShown} onBack={() => {}} onTrashed={() => {}} onSearchPhone={() => {}} />;
}

async function open(initial = savedOrder()) {
  await act(async () => {
    render(<Host initial={initial} />, container);
    await settle();
  });
  await click(get('detail-edit'));
}

async function wait(ms: number) {
  await act(async () => {
    await new Promise((done) => setTimeout(done, ms));
    await settle();
  });
}

function quotes() {
  return channel.commands().filter(([name]) => name === 'counter_quote_order').map(([, args]) => args.input as OrderInput);
}

async function setField(testId: string, index: number, value: string) {
  const field = all(testId)[index] as HTMLInputElement;
  await act(() => {
    field.value = value;
    field.dispatchEvent(new Event('input', { bubbles: true }));
  });
}

beforeEach(() => {
  channel = new FakeChannel().install();
  channel.handlers = { counter_quote_order: (args) => priced(args.input as OrderInput) };
  shell = new ShellController(() => true);
  shell.replaceCatalogue(catalogue);
  container = document.createElement('div');
  document.body.appendChild(container);
});
afterEach(() => {
  render(null, container);
  container.remove();
  removeChannel();
});

describe('pricing the edited bill', () => {
  it('quotes once typing has paused for 250 ms, every line at its own price', async () => {
    await open();
    await setField('edit-price', 0, '6');
    await wait(100);
    await setField('edit-price', 0, '65');
    await wait(150);
    expect(quotes()).toEqual([]);
    await wait(150);
    expect(quotes()).toEqual([
      {
        customer: { name: 'Asha', phone: '9876543210' },
        items: [
          { garmentId: 'g-shirt', serviceId: 's-wash', quantity: 2, unitPriceOverrideMinor: 6500 },
          { garmentId: 'g-saree', serviceId: 's-dry', quantity: 1, unitPriceOverrideMinor: 20000 },
        ],
        manualDiscountMinor: 0,
      },
    ]);
    // 2 × 65 + 200 = 330, of which 100 was paid.
    expect(text('edit-total')).toBe('₹330.00');
    expect(text('edit-settlement')).toBe('Balance ₹230.00');
  });

  it('shows what to give back when the new total is below what was paid', async () => {
    await open(savedOrder({ paidMinor: 32050, balanceMinor: 0 }));
    await type('edit-discount', '50');
    await wait(300);
    expect(quotes().at(-1)?.manualDiscountMinor).toBe(5000);
    expect(text('edit-settlement')).toBe('Give back ₹50.00');
  });

  it('drops an answer that arrives after a newer change', async () => {
    const late = deferred<Quote>();
    channel.handlers.counter_quote_order = () => late.promise;
    await open();
    await wait(300);
    channel.handlers.counter_quote_order = (args) => priced(args.input as OrderInput);
    await setField('edit-price', 1, '250');
    await wait(300);
    expect(text('edit-total')).toBe('₹370.50');
    await act(async () => {
      late.resolve(priced(quotes()[0]));
      await settle();
    });
    expect(text('edit-total')).toBe('₹370.50');
  });

  it('shows the first failing check and asks for no quote while one fails', async () => {
    await open();
    await wait(300);
    const before = quotes().length;
    await type('edit-name', ' ');
    await setField('edit-quantity', 1, '0');
    expect(text('edit-check')).toBe('Enter the customer name.');
    await type('edit-name', 'Asha');
    expect(text('edit-check')).toBe('Quantity for Saree · Dry clean must be a whole number from 1 to 200.');
    expect(find('edit-total')).toBeNull();
    await wait(300);
    expect(quotes()).toHaveLength(before);
  });

  it('shows a refused quote\'s sentence', async () => {
    channel.handlers.counter_quote_order = fails('Enter a price between 0 and 10,000 rupees.');
    await open();
    await wait(300);
    expect(shell.getState().error).toBe('Enter a price between 0 and 10,000 rupees.');
    expect((get('edit-save') as HTMLButtonElement).disabled).toBe(true);
  });
});

describe('lines', () => {
  it('adds a garment at its rate card price and removes a line', async () => {
    await open();
    const select = get('edit-choice') as HTMLSelectElement;
    expect([...select.options].map((option) => option.textContent)).toEqual([
      'Add a garment…',
      'Shirt · Wash ₹60.00',
      'Saree · Wash ₹90.00',
      'Saree · Dry clean ₹200.00',
    ]);
    await act(async () => {
      select.value = 'g-saree|s-wash';
      select.dispatchEvent(new Event('change'));
    });
    await click(get('edit-add'));
    await click(all('edit-remove')[0]);
    await wait(300);
    expect(quotes().at(-1)?.items).toEqual([
      { garmentId: 'g-saree', serviceId: 's-dry', quantity: 1, unitPriceOverrideMinor: 20000 },
      { garmentId: 'g-saree', serviceId: 's-wash', quantity: 1, unitPriceOverrideMinor: 9000 },
    ]);
  });

  it('keeps items and quantities once a piece was checked, while prices still change', async () => {
    const pieces = savedOrder().pieces.map((piece, i) => (i === 0 ? { ...piece, packingMatched: true } : piece));
    await open(savedOrder({ pieces }));
    expect(text('edit-locked')).toBe(
      'Some items were already packed or handed over, so items and quantities are locked. Prices, the customer and payments can still change.',
    );
    expect(all('edit-quantity').every((field) => (field as HTMLInputElement).disabled)).toBe(true);
    expect(find('edit-add')).toBeNull();
    expect(find('edit-remove')).toBeNull();
    await setField('edit-price', 1, '180');
    await wait(300);
    expect(quotes().at(-1)?.items.map((item) => item.unitPriceOverrideMinor)).toEqual([6025, 18000]);
  });
});

describe('saving the edit', () => {
  const edited = savedOrder({ totalMinor: 33050, balanceMinor: 23050 });

  it('needs a reason, sends the priced fields with the reason and the total shown, and shows the new bill', async () => {
    channel.handlers.counter_edit_order = () => edited;
    await open();
    await setField('edit-price', 0, '65.25');
    await wait(300);
    const save = get('edit-save') as HTMLButtonElement;
    await type('edit-reason', ' ok ');
    expect(save.disabled).toBe(true);
    await type('edit-reason', '  Priced as silk  ');
    expect(save.disabled).toBe(false);
    await click(save);
    const [[, args]] = channel.commands().filter(([name]) => name === 'counter_edit_order');
    expect(args).toEqual({
      orderId: 'o-1',
      input: {
        customer: { name: 'Asha', phone: '9876543210' },
        items: [
          { garmentId: 'g-shirt', serviceId: 's-wash', quantity: 2, unitPriceOverrideMinor: 6525 },
          { garmentId: 'g-saree', serviceId: 's-dry', quantity: 1, unitPriceOverrideMinor: 20000 },
        ],
        manualDiscountMinor: 0,
        reason: 'Priced as silk',
        reviewedTotalMinor: 33050,
      },
    });
    expect(shell.getState().notice).toBe('Bill updated. Reprint the bill or tags if the customer needs new copies.');
    expect(find('bill-editor')).toBeNull();
    expect(text('detail-balance')).toBe('₹230.50');
  });

  it('sends one edit for two quick presses', async () => {
    const answer = deferred<SavedOrder>();
    channel.handlers.counter_edit_order = () => answer.promise;
    await open();
    await wait(300);
    await type('edit-reason', 'Wrong price');
    const save = get('edit-save');
    await act(async () => {
      save.click();
      save.click();
      await settle();
    });
    await act(async () => {
      answer.resolve(edited);
      await settle();
    });
    expect(channel.names().filter((name) => name === 'counter_edit_order')).toHaveLength(1);
  });

  it('keeps the form after a refusal, and prices again when the total moved', async () => {
    channel.handlers.counter_edit_order = fails('The total changed (rates or discounts). Review the refreshed total before saving.');
    await open();
    await wait(300);
    await type('edit-reason', 'Wrong price');
    const before = quotes().length;
    await click(get('edit-save'));
    await settle();
    expect(shell.getState().error).toBe('The total changed (rates or discounts). Review the refreshed total before saving.');
    expect(find('bill-editor')).not.toBeNull();
    expect(quotes()).toHaveLength(before + 1);
    expect(text('edit-total')).toBe('₹320.50');
  });
});
