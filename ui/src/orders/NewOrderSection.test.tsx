import { act } from 'preact/test-utils';
import { afterEach, beforeEach, describe, expect, it } from 'vitest';
import { admin, bootstrapWith } from '../testing/accounts';
import { CommandFailure, deferred, FakeChannel, fails, removeChannel, settle } from '../testing/fakeChannel';
import { all, click, find, flush, focusedTestId, get, renderPage, submit, text, type, unmountPage } from '../testing/dom';
import { draftStore } from './draftStore';
import type { OrderInput, Quote } from './types';
import { quoteOf } from '../testing/quotes';

const bootstrap = bootstrapWith([admin]);

const catalogue = {
  garments: [
    { active: 1, billingUnit: 'piece', category: 'tops', id: 'g-shirt', imageKey: 'shirt', key: 'shirt', nameEn: 'Shirt', nameMr: 'शर्ट' },
    { active: 1, billingUnit: 'pair', category: 'footwear', id: 'g-shoes', imageKey: '', key: 'shoes', nameEn: 'Shoes', nameMr: '' },
    { active: 0, billingUnit: 'piece', category: 'tops', id: 'g-old', imageKey: 'old', key: 'old', nameEn: 'Old', nameMr: '' },
  ],
  services: [
    { active: 1, id: 'svc-wash', key: 'wash', name: 'Wash' },
    { active: 1, id: 'svc-iron', key: 'iron', name: 'Iron' },
  ],
  rates: [
    { available: 1, configured: 1, garmentId: 'g-shirt', priceMinor: 1500, serviceId: 'svc-wash', version: 1 },
    { available: 1, configured: 1, garmentId: 'g-shirt', priceMinor: 1000, serviceId: 'svc-iron', version: 1 },
    { available: 1, configured: 1, garmentId: 'g-shoes', priceMinor: 15000, serviceId: 'svc-wash', version: 1 },
    { available: 1, configured: 1, garmentId: 'g-shoes', priceMinor: 9000, serviceId: 'svc-iron', version: 1 },
    { available: 1, configured: 1, garmentId: 'g-old', priceMinor: 100, serviceId: 'svc-wash', version: 1 },
  ],
};

function priced(input: OrderInput): Quote {
  const lines = input.items.map((item) => {
    const unit = item.unitPriceOverrideMinor ?? (item.serviceId === 'svc-wash' ? 1500 : 1000);
    return {
      garmentId: item.garmentId,
      serviceId: item.serviceId,
      garment: 'Shirt',
      service: item.serviceId === 'svc-wash' ? 'Wash' : 'Iron',
      serviceKey: item.serviceId === 'svc-wash' ? 'wash' : 'iron',
      quantity: item.quantity,
      unitPriceMinor: unit,
      listPriceMinor: item.serviceId === 'svc-wash' ? 1500 : 1000,
      lineTotalMinor: unit * item.quantity,
      rateVersion: 1,
    };
  });
  return quoteOf(lines, input.manualDiscountMinor ?? 0);
}

const savedOrder = {
  orderId: 'o-1',
  orderNumber: '202612190001',
  customerName: 'Asha',
  customerPhone: '9876543210',
  receivedAt: '2026-12-19T05:00:00.000Z',
  promisedAt: '2026-12-21T11:30:00.000Z',
  status: 'received',
  paymentStatus: 'unpaid',
  totalMinor: 3000,
  paidMinor: 0,
  balanceMinor: 3000,
  pieces: [
    { id: 'p-1', shortId: 'K7QX', garmentId: 'g-shirt', garment: 'Shirt', service: 'Wash', position: 1, total: 3, tagged: true },
    { id: 'p-2', shortId: 'M2TA', garmentId: 'g-shirt', garment: 'Shirt', service: 'Iron', position: 2, total: 3, tagged: false },
    { id: 'p-3', shortId: 'B4NC', garmentId: 'g-shirt', garment: 'Shirt', service: 'Wash', position: 3, total: 3, tagged: true },
  ],
  printJobs: [
    { id: 'j-1', kind: 'bill', state: 'pending', printerId: null, osJobId: null, lastError: null, orderId: 'o-1', orderNumber: '202612190001' },
  ],
};

let channel: FakeChannel;

beforeEach(() => {
  draftStore.reset();
  channel = new FakeChannel().install();
  channel.handlers.counter_bootstrap = () => bootstrap({ authenticated: true, account: admin });
  channel.handlers.counter_get_catalogue = () => catalogue;
  channel.handlers.counter_quote_order = (args) => priced(args.input as OrderInput);
  channel.handlers.counter_dispatch_print_jobs = () => savedOrder.printJobs;
  channel.handlers.counter_search_customers = () => [];
});
afterEach(() => {
  unmountPage();
  removeChannel();
});

function sent(name: string): Record<string, unknown>[] {
  return channel.commands().filter(([command]) => command === name).map(([, args]) => args);
}

/** Lets the quote's pause pass and its answer arrive. */
async function waitForQuote() {
  await act(async () => {
    await new Promise((done) => setTimeout(done, 200));
    await settle();
  });
}

async function fillOrder() {
  await type('customer-name', 'Asha');
  await type('customer-phone', '98765 43210');
  await click(get('add-g-shirt-svc-wash'));
  await click(get('add-g-shirt-svc-wash'));
  await waitForQuote();
}

function saveKeys(): string[] {
  return sent('counter_save_order').map((args) => (args.input as { idempotencyKey: string }).idempotencyKey);
}

/** Lets `ms` pass with every answer that arrives meanwhile. */
async function pass(ms: number) {
  await act(async () => {
    await new Promise((done) => setTimeout(done, ms));
    await settle();
  });
}

const asha = { id: 'c-1', name: 'Asha Patil', phone: '9876543210', address: 'Flat 4, MG Road' };
const ravi = { id: 'c-2', name: 'Ravi', phone: '9876500000', address: null };

function lookups(): unknown[] {
  return sent('counter_search_customers').map((args) => args.query);
}

describe('customer lookup', () => {
  it('searches the trimmed number once it has 3 characters, else the name once it has 2', async () => {
    await renderPage();
    await type('customer-name', 'A');
    await pass(300);
    expect(lookups()).toStrictEqual([]);
    await type('customer-name', ' Asha ');
    await pass(150);
    expect(lookups()).toStrictEqual([]);
    // Two digits do not change what is searched, so the pause started by the name runs on.
    await type('customer-phone', '98');
    await pass(150);
    expect(lookups()).toStrictEqual(['Asha']);
    await type('customer-phone', ' 987 ');
    await pass(300);
    expect(lookups()).toStrictEqual(['Asha', '987']);
  });

  it('waits for the last keystroke', async () => {
    await renderPage();
    for (const typed of ['98', '987', '9876', '98765']) {
      await type('customer-phone', typed);
      await pass(100);
    }
    await pass(200);
    expect(lookups()).toStrictEqual(['98765']);
  });

  it('shows only the answer to the newest lookup', async () => {
    const first = deferred<unknown>();
    channel.handlers.counter_search_customers = () => first.promise;
    await renderPage();
    await type('customer-phone', '987');
    await pass(300);
    channel.handlers.counter_search_customers = () => [ravi];
    await type('customer-phone', '9876');
    await pass(300);
    await act(async () => {
      first.resolve([asha]);
      await settle();
    });
    expect(all('customer-match').map((match) => match.dataset.customerId)).toStrictEqual(['c-2']);
  });

  it('takes the chosen customer, locks a saved address, and lets go of both when typed over', async () => {
    channel.handlers.counter_search_customers = () => [asha, ravi];
    channel.handlers.counter_save_order = () => savedOrder;
    await renderPage();
    await type('customer-name', 'As');
    await pass(300);
    await click(all('customer-match')[0]);
    const address = get('customer-address') as HTMLInputElement;
    expect((get('customer-name') as HTMLInputElement).value).toBe('Asha Patil');
    expect((get('customer-phone') as HTMLInputElement).value).toBe('9876543210');
    expect(address.value).toBe('Flat 4, MG Road');
    expect(address.readOnly).toBe(true);
    expect(text('customer-saved-address')).toBe('This is the saved address. Correct it on the Customers screen.');
    expect(find('customer-matches')).toBeNull();
    await pass(300);
    expect(lookups()).toStrictEqual(['As']);

    await click(get('add-g-shirt-svc-wash'));
    await waitForQuote();
    await click(get('save-order'));
    expect((sent('counter_save_order')[0].input as OrderInput).customer).toStrictEqual({
      name: 'Asha Patil',
      phone: '9876543210',
      customerId: 'c-1',
      address: 'Flat 4, MG Road',
    });

    await type('customer-name', 'As');
    await pass(300);
    await click(all('customer-match')[0]);
    await type('customer-phone', '98765432');
    expect(draftStore.get()).toMatchObject({ customerId: null, address: '' });
    expect((get('customer-address') as HTMLInputElement).readOnly).toBe(false);
    expect(find('customer-saved-address')).toBeNull();
    await pass(300);
    expect(lookups().at(-1)).toBe('98765432');
  });

  it('leaves the address open when the chosen customer has none saved', async () => {
    channel.handlers.counter_search_customers = () => [ravi];
    await renderPage();
    await type('customer-phone', '98765');
    await pass(300);
    await click(get('customer-match'));
    expect(draftStore.get().customerId).toBe('c-2');
    expect((get('customer-address') as HTMLInputElement).readOnly).toBe(false);
    expect(find('customer-saved-address')).toBeNull();
  });

  it('a failed lookup says to go on by hand, and the order can still be saved', async () => {
    channel.handlers.counter_search_customers = fails('Local counter database error: disk I/O error');
    channel.handlers.counter_save_order = () => savedOrder;
    await renderPage();
    await fillOrder();
    await pass(300);
    expect(text('customer-lookup-failed')).toBe('Customer lookup unavailable; enter details manually.');
    expect(find('alert-error')).toBeNull();
    await click(get('save-order'));
    expect((sent('counter_save_order')[0].input as OrderInput).customer).toStrictEqual({
      name: 'Asha',
      phone: '98765 43210',
    });
  });
});

describe('rate card', () => {
  it('shows active garments with their names and only the services a garment offers', async () => {
    await renderPage();
    expect(all('garment').map((element) => element.dataset.garmentId)).toStrictEqual(['g-shirt', 'g-shoes']);
    expect(get('garment').textContent).toContain('शर्ट');
    expect(find('add-g-shirt-svc-iron')).not.toBeNull();
    // Shoes are billed by the pair and never only ironed.
    expect(find('add-g-shoes-svc-iron')).toBeNull();
    expect(find('service-filter')).not.toBeNull();
    expect(get('garment').querySelector('img')?.getAttribute('src')).toBe('/garments/shirt-transparent.png');
  });

  it('says so when no garment has a price', async () => {
    channel.handlers.counter_get_catalogue = () => ({ ...catalogue, rates: [] });
    await renderPage();
    expect(text('no-prices')).toBe('No prices are set yet. Ask the owner to set the rate card.');
  });
});

describe('quote', () => {
  it('is not asked for without a name or a line, and saving stays disabled', async () => {
    await renderPage();
    await click(get('add-g-shirt-svc-wash'));
    await waitForQuote();
    expect(sent('counter_quote_order')).toStrictEqual([]);
    expect(text('save-reason')).toBe('Enter the customer name');
    expect((get('save-order') as HTMLButtonElement).disabled).toBe(true);
  });

  it('shows only the answer to the newest request', async () => {
    await renderPage();
    const first = deferred<Quote>();
    channel.handlers.counter_quote_order = () => first.promise;
    await type('customer-name', 'Asha');
    await click(get('add-g-shirt-svc-wash'));
    await waitForQuote();
    expect(text('save-reason')).toBe('Working out the price…');
    channel.handlers.counter_quote_order = (args) => priced(args.input as OrderInput);
    await click(get('add-g-shirt-svc-wash'));
    await waitForQuote();
    expect(text('quote-total')).toBe('₹30.00');
    // The older answer arrives late and is dropped.
    await act(async () => {
      first.resolve(priced({ customer: { name: 'Asha', phone: '' }, items: [{ garmentId: 'g-shirt', serviceId: 'svc-wash', quantity: 1 }] }));
      await settle();
    });
    expect(text('quote-total')).toBe('₹30.00');
    expect(text('save-reason')).toBe('');
  });

  it('a failed quote shows its sentence and the reason line says why saving waits', async () => {
    channel.handlers.counter_quote_order = fails('A rate has not been configured for this garment and service.');
    await renderPage();
    await fillOrder();
    expect(text('alert-error')).toBe('A rate has not been configured for this garment and service.');
    expect(text('save-reason')).toBe('The price could not be worked out. See the message above.');
  });
});

describe('saving', () => {
  it('sends the quote on screen without print choices when everything prints by default', async () => {
    channel.handlers.counter_save_order = () => savedOrder;
    await renderPage();
    await fillOrder();
    expect(text('save-order-label')).toBe('Save & Print');
    const key = draftStore.get().key;
    await click(get('save-order'));
    const [args] = sent('counter_save_order');
    expect(args).toStrictEqual({
      input: {
        customer: { name: 'Asha', phone: '98765 43210' },
        items: [{ garmentId: 'g-shirt', serviceId: 'svc-wash', quantity: 2 }],
        idempotencyKey: key,
        reviewedQuote: priced({ customer: { name: 'Asha', phone: '98765 43210' }, items: [{ garmentId: 'g-shirt', serviceId: 'svc-wash', quantity: 2 }] }),
      },
    });
    expect(text('alert-notice')).toBe('Order 202612190001 saved. Print status is shown below.');
    expect(text('print-job-state')).toBe('Waiting to print');
    // The draft starts again with a new key.
    expect(draftStore.get().lines).toStrictEqual([]);
    expect(draftStore.get().key).not.toBe(key);
  });

  it('sends the saved order to the printers and shows how each job fared', async () => {
    channel.handlers.counter_save_order = () => savedOrder;
    channel.handlers.counter_dispatch_print_jobs = () =>
      savedOrder.printJobs.map((job) => ({ ...job, state: 'submitted' }));
    await renderPage();
    await fillOrder();
    await click(get('save-order'));
    expect(sent('counter_dispatch_print_jobs')).toStrictEqual([{ orderId: 'o-1' }]);
    expect(all('print-job-state').map((element) => element.textContent)).toStrictEqual(
      savedOrder.printJobs.map(() => 'Sent to printer'),
    );
    expect(text('alert-notice')).toBe('Order 202612190001 saved. Print status is shown below.');
  });

  it("offers the saved order's tagged pieces for a reprint of the ticked ones", async () => {
    channel.handlers.counter_save_order = () => savedOrder;
    channel.handlers.counter_reprint_output = () => ({ ...savedOrder.printJobs[0], id: 'j-2', kind: 'tags' });
    channel.handlers.counter_dispatch_print_job = () => ({ ...savedOrder.printJobs[0], id: 'j-2', kind: 'tags', state: 'submitted' });
    channel.handlers.counter_list_print_jobs = () => savedOrder.printJobs;
    await renderPage();
    await fillOrder();
    await click(get('save-order'));
    const boxes = all('print-progress-tag');
    expect(boxes.map((box) => box.dataset.tagId)).toStrictEqual(['K7QX', 'B4NC']);
    await click(boxes[1]);
    expect(text('print-progress-reprint-tags')).toBe('Reprint selected tags (1)');
    await click(get('print-progress-reprint-tags'));
    const [reprinted] = sent('counter_reprint_output');
    expect(reprinted).toMatchObject({ orderId: 'o-1', kind: 'tags', pieceIds: ['B4NC'] });
    expect(text('alert-notice')).toBe('1 selected garment tag(s) were added to the TSC queue.');
  });

  it('keeps the saved jobs on screen when the dispatch fails', async () => {
    channel.handlers.counter_save_order = () => savedOrder;
    channel.handlers.counter_dispatch_print_jobs = fails('Configure both bill and tag printers in Admin settings.');
    await renderPage();
    await fillOrder();
    await click(get('save-order'));
    expect(text('alert-error')).toBe(
      'Order 202612190001 is saved, but print dispatch failed: Configure both bill and tag printers in Admin ' +
        'settings. Use the print queue to review or retry each output.',
    );
    expect(text('print-job-state')).toBe('Waiting to print');
  });

  it('keeps the key after a failure, also when the discount changes afterwards', async () => {
    channel.handlers.counter_save_order = fails('Enter a 10-digit mobile number.');
    await renderPage();
    await fillOrder();
    await click(get('save-order'));
    expect(text('alert-error')).toBe(
      'Order save did not complete: Enter a 10-digit mobile number. The same request key will be retained if you retry.',
    );
    await click(get('discount-open'));
    await type('discount-input', '5');
    await waitForQuote();
    await click(get('save-order'));
    const keys = saveKeys();
    expect(keys).toHaveLength(2);
    expect(keys[1]).toBe(keys[0]);
    await click(get('clear-order'));
    await click(get('clear-yes'));
    expect(draftStore.get().key).not.toBe(keys[0]);
    expect(draftStore.get().lines).toStrictEqual([]);
  });

  it('a discount changed before any attempt gets a new key, and quick discounts fill the field', async () => {
    channel.handlers.counter_save_order = () => savedOrder;
    await renderPage();
    await fillOrder();
    const before = draftStore.get().key;
    await click(get('discount-open'));
    await click(get('discount-10'));
    expect((get('discount-input') as HTMLInputElement).value).toBe('3');
    expect(draftStore.get().key).not.toBe(before);
    await waitForQuote();
    await click(get('save-order'));
    const [args] = sent('counter_save_order');
    expect((args.input as { manualDiscountMinor: number }).manualDiscountMinor).toBe(300);
  });

  it('an invalid discount blocks saving with its sentence', async () => {
    await renderPage();
    await fillOrder();
    await click(get('discount-open'));
    await type('discount-input', '5.555');
    await waitForQuote();
    expect(text('discount-error')).toBe('Enter the discount as an amount such as 50 or 50.50.');
    expect((get('save-order') as HTMLButtonElement).disabled).toBe(true);
  });

  it('sends the changed tag choice and names the button by what prints', async () => {
    channel.handlers.counter_save_order = () => savedOrder;
    await renderPage();
    await fillOrder();
    await click(get('print-bill'));
    await click(get('line-tags'));
    expect(text('save-order-label')).toBe('Save order');
    await click(get('save-order'));
    const [args] = sent('counter_save_order');
    expect((args.input as { printPreferences: unknown }).printPreferences).toStrictEqual({
      printBill: false,
      tags: [{ garmentId: 'g-shirt', serviceId: 'svc-wash', tagged: false }],
    });
  });

  it('a drifted quote is shown unchanged and priced again at once', async () => {
    const drifted = 'Rates or the promised time changed. Review the refreshed quote before saving.';
    channel.handlers.counter_save_order = fails(drifted);
    await renderPage();
    await fillOrder();
    const quotes = sent('counter_quote_order').length;
    await click(get('save-order'));
    expect(text('alert-error')).toBe(drifted);
    expect(sent('counter_quote_order').length).toBe(quotes + 1);
  });

  it('a key used for another draft is worded as a possible earlier save', async () => {
    channel.handlers.counter_save_order = fails('This submission key was already used for a different order draft.');
    await renderPage();
    await fillOrder();
    await click(get('save-order'));
    expect(text('alert-error')).toBe(
      'This order may already be saved. Check Orders / Pickup for the bill before saving again.',
    );
  });

  it('a second press while saving sends nothing more', async () => {
    const answer = deferred<unknown>();
    channel.handlers.counter_save_order = () => answer.promise;
    await renderPage();
    await fillOrder();
    await click(get('save-order'));
    expect(text('save-order-label')).toBe('Saving order…');
    await click(get('save-order'));
    expect(sent('counter_save_order')).toHaveLength(1);
    await act(async () => {
      answer.resolve(savedOrder);
      await settle();
    });
  });
});

describe('bill preview', () => {
  it('draws the draft as it stands and closes again', async () => {
    channel.handlers.counter_preview_draft_bill = () => ({
      widthPt: 300,
      heightPt: 400,
      pages: [{ rules: [], lines: [{ text: 'Asha', sizePt: 10, bold: false, xPt: 10, yPt: 10 }] }],
    });
    await renderPage();
    expect((get('preview-bill') as HTMLButtonElement).disabled).toBe(true);
    await fillOrder();
    await click(get('preview-bill'));
    expect(sent('counter_preview_draft_bill')).toStrictEqual([
      {
        input: {
          customer: { name: 'Asha', phone: '98765 43210' },
          items: [{ garmentId: 'g-shirt', serviceId: 'svc-wash', quantity: 2 }],
        },
      },
    ]);
    expect(all('bill-preview-page')).toHaveLength(1);
    await click(get('bill-preview-close'));
    expect(find('bill-preview-page')).toBeNull();
  });
});

describe('the draft', () => {
  it('stays while another section is open and after a lock', async () => {
    await renderPage();
    await type('customer-name', 'Asha');
    await click(get('add-g-shirt-svc-wash'));
    const key = draftStore.get().key;
    expect(find('nav-new-order-in-progress')).toBeNull();
    await click(get('nav-admin'));
    expect(text('nav-new-order-in-progress')).toBe(' in progress');
    channel.handlers.counter_lock = () => null;
    channel.handlers.counter_bootstrap = () => bootstrap();
    await click(get('lock-button'));
    expect(draftStore.get().key).toBe(key);
    expect(draftStore.get().name).toBe('Asha');
  });

  it('an empty draft carries no mark', async () => {
    await renderPage();
    await click(get('nav-admin'));
    expect(find('nav-new-order-in-progress')).toBeNull();
  });
});

/** A key press where the cursor is, as the window delivers it. */
async function pressKey(key: string, modifiers: { ctrlKey?: boolean; altKey?: boolean; code?: string } = {}) {
  const target = document.activeElement ?? document.body;
  await act(async () => {
    target.dispatchEvent(new KeyboardEvent('keydown', { key, bubbles: true, cancelable: true, ...modifiers }));
    await settle();
  });
}

function savedInputs(): { items: OrderInput['items']; reviewedQuote: Quote }[] {
  return sent('counter_save_order').map((args) => args.input as { items: OrderInput['items']; reviewedQuote: Quote });
}

const twoShirts = { customer: { name: 'Asha', phone: '98765 43210' }, items: [{ garmentId: 'g-shirt', serviceId: 'svc-wash', quantity: 2 }] };

describe('a save press is never lost', () => {
  it('saves a count typed just before the press with that count', async () => {
    channel.handlers.counter_save_order = () => savedOrder;
    await renderPage();
    await fillOrder();
    await type('line-quantity', '6');
    // Pressed before the count of six was priced: the press waits for that price, and saves six.
    await click(get('save-order'));
    const [saved] = savedInputs();
    expect(saved.items).toStrictEqual([{ garmentId: 'g-shirt', serviceId: 'svc-wash', quantity: 6 }]);
    expect(saved.reviewedQuote.pieceCount).toBe(6);
    expect(savedInputs()).toHaveLength(1);
  });

  it('a press during a running quote waits for that quote, and more presses add nothing', async () => {
    const running = deferred<Quote>();
    channel.handlers.counter_quote_order = () => running.promise;
    channel.handlers.counter_save_order = () => savedOrder;
    await renderPage();
    await fillOrder();
    expect(sent('counter_quote_order')).toHaveLength(1);
    expect((get('save-order') as HTMLButtonElement).disabled).toBe(false);
    await click(get('save-order'));
    await pressKey('Enter', { ctrlKey: true });
    expect(text('save-order-label')).toBe('Saving order…');
    expect((get('save-order') as HTMLButtonElement).disabled).toBe(true);
    expect(sent('counter_save_order')).toStrictEqual([]);
    await act(async () => {
      running.resolve(priced(twoShirts));
      await settle();
    });
    expect(savedInputs().map((input) => input.reviewedQuote)).toStrictEqual([priced(twoShirts)]);
    // The press took the running quote rather than asking again.
    expect(sent('counter_quote_order')).toHaveLength(1);
  });

  it('a press before the pause is over prices at once, and the pause asks nothing more', async () => {
    channel.handlers.counter_save_order = () => savedOrder;
    await renderPage();
    await type('customer-name', 'Asha');
    await type('customer-phone', '98765 43210');
    await click(get('add-g-shirt-svc-wash'));
    await click(get('add-g-shirt-svc-wash'));
    await click(get('save-order'));
    expect(sent('counter_quote_order')).toHaveLength(1);
    expect(savedInputs().map((input) => input.items)).toStrictEqual([twoShirts.items]);
    await waitForQuote();
    expect(sent('counter_quote_order')).toHaveLength(1);
  });

  it('a draft changed while the press waits is priced again and saved as it stands then', async () => {
    const first = deferred<Quote>();
    channel.handlers.counter_quote_order = () => first.promise;
    channel.handlers.counter_save_order = () => savedOrder;
    await renderPage();
    await fillOrder();
    await click(get('save-order'));
    channel.handlers.counter_quote_order = (args) => priced(args.input as OrderInput);
    await click(get('add-g-shirt-svc-iron'));
    // The answer for two shirts comes too late for the draft of three pieces, which is priced again.
    await act(async () => {
      first.resolve(priced(twoShirts));
      await settle();
    });
    const [saved] = savedInputs();
    expect(saved.items).toStrictEqual([
      { garmentId: 'g-shirt', serviceId: 'svc-wash', quantity: 2 },
      { garmentId: 'g-shirt', serviceId: 'svc-iron', quantity: 1 },
    ]);
    expect(saved.reviewedQuote.pieceCount).toBe(3);
    expect(savedInputs()).toHaveLength(1);
  });

  it('a press whose quote fails saves nothing and shows why, and the next press tries the price again', async () => {
    const running = deferred<Quote>();
    channel.handlers.counter_quote_order = () => running.promise;
    channel.handlers.counter_save_order = () => savedOrder;
    await renderPage();
    await fillOrder();
    await click(get('save-order'));
    await act(async () => {
      running.reject(new CommandFailure('Local counter database error: database is locked'));
      await settle();
    });
    expect(sent('counter_save_order')).toStrictEqual([]);
    expect(text('alert-error')).toBe('Local counter database error: database is locked');
    expect(text('save-reason')).toBe('The price could not be worked out. See the message above.');
    expect(text('save-order-label')).toBe('Save & Print');
    channel.handlers.counter_quote_order = (args) => priced(args.input as OrderInput);
    await click(get('save-order'));
    expect(sent('counter_quote_order')).toHaveLength(2);
    expect(savedInputs()).toHaveLength(1);
    expect(find('alert-error')).toBeNull();
  });
});

describe('keys', () => {
  it('puts the cursor in Customer name whenever New order opens, and again after a save', async () => {
    channel.handlers.counter_save_order = () => savedOrder;
    const shell = await renderPage();
    expect(focusedTestId()).toBe('customer-name');
    await act(() => shell.navigate('admin'));
    await act(() => shell.navigate('new-order'));
    await flush();
    expect(focusedTestId()).toBe('customer-name');
    await fillOrder();
    get('add-g-shirt-svc-wash').focus();
    await pressKey('Enter', { ctrlKey: true });
    expect(sent('counter_save_order')).toHaveLength(1);
    expect(focusedTestId()).toBe('customer-name');
  });

  it('Ctrl+Enter saves and Alt+P previews from wherever the cursor is, and the cursor comes back after the preview', async () => {
    channel.handlers.counter_save_order = () => savedOrder;
    channel.handlers.counter_preview_draft_bill = () => ({ widthPt: 300, heightPt: 400, pages: [{ rules: [], lines: [] }] });
    await renderPage();
    await fillOrder();
    expect(get('save-order').getAttribute('aria-keyshortcuts')).toBe('Control+Enter');
    expect(get('save-order').querySelector('kbd')?.textContent).toBe('Ctrl+Enter');
    expect(get('preview-bill').getAttribute('aria-keyshortcuts')).toBe('Alt+P');
    expect(get('preview-bill').querySelector('kbd')?.textContent).toBe('Alt+P');
    get('line-quantity').focus();
    await pressKey('p', { altKey: true, code: 'KeyP' });
    expect(sent('counter_preview_draft_bill')).toHaveLength(1);
    // Behind the open preview the shortcuts do nothing.
    await pressKey('Enter', { ctrlKey: true });
    expect(sent('counter_save_order')).toStrictEqual([]);
    await pressKey('Escape');
    expect(find('bill-preview')).toBeNull();
    expect(focusedTestId()).toBe('line-quantity');
    await pressKey('Enter', { ctrlKey: true });
    expect(savedInputs().map((input) => input.items)).toStrictEqual([twoShirts.items]);
  });

  it.each([
    {
      what: 'without a name',
      fill: async () => click(get('add-g-shirt-svc-wash')),
      reason: 'Enter the customer name.',
    },
    { what: 'without a garment', fill: async () => type('customer-name', 'Asha'), reason: 'Add at least one garment.' },
    {
      what: 'with a discount that is not an amount',
      fill: async () => {
        await fillOrder();
        await click(get('discount-open'));
        await type('discount-input', '5.555');
      },
      reason: 'Enter the discount as an amount such as 50 or 50.50.',
    },
  ])('a shortcut pressed $what is refused with the reason', async ({ fill, reason }) => {
    channel.handlers.counter_save_order = () => savedOrder;
    channel.handlers.counter_preview_draft_bill = () => ({ widthPt: 300, heightPt: 400, pages: [] });
    await renderPage();
    await fill();
    await pressKey('Enter', { ctrlKey: true });
    expect(text('alert-error')).toBe(`The order was not saved. ${reason}`);
    await pressKey('p', { altKey: true, code: 'KeyP' });
    expect(text('alert-error')).toBe(`There is no bill to preview yet. ${reason}`);
    expect(sent('counter_save_order')).toStrictEqual([]);
    expect(sent('counter_preview_draft_bill')).toStrictEqual([]);
  });

  /** The controls that Tab reaches, in the order it reaches them. */
  function tabOrder(): string[] {
    return [...document.querySelectorAll<HTMLElement>('input, button, select')]
      .filter((element) => element.tabIndex >= 0 && !(element as HTMLButtonElement).disabled)
      .filter((element) => element.closest('.new-order') !== null)
      .map((element) => element.dataset.testid ?? element.textContent ?? '');
  }

  it('Tab goes from the customer to one stop on the rate card, then the order, and ends on Save & Print', async () => {
    await renderPage();
    await fillOrder();
    const perLine = ['line-less', 'line-quantity', 'line-more', 'line-tags', 'line-change-price', 'line-remove'];
    const tail = ['discount-open', 'print-bill', 'clear-order', 'preview-bill', 'save-order'];
    const customer = ['customer-name', 'customer-phone', 'customer-address', 'service-filter'];
    expect(tabOrder()).toStrictEqual([...customer, 'add-g-shirt-svc-wash', ...perLine, ...tail]);
    // The rate card's stop is the button last used.
    get('add-g-shoes-svc-wash').focus();
    await click(get('add-g-shoes-svc-wash'));
    await waitForQuote();
    expect(tabOrder()).toStrictEqual([...customer, 'add-g-shoes-svc-wash', ...perLine, ...perLine, ...tail]);
  });

  it('arrow keys move between the rate card buttons, across garments', async () => {
    await renderPage();
    get('add-g-shirt-svc-wash').focus();
    const moves: [string, string][] = [
      ['ArrowRight', 'add-g-shirt-svc-iron'],
      ['ArrowRight', 'add-g-shoes-svc-wash'],
      ['ArrowRight', 'add-g-shoes-svc-wash'],
      ['ArrowLeft', 'add-g-shirt-svc-iron'],
      // Without a laid-out grid every garment is a row of its own.
      ['ArrowDown', 'add-g-shoes-svc-wash'],
      ['ArrowUp', 'add-g-shirt-svc-wash'],
      ['End', 'add-g-shoes-svc-wash'],
      ['Home', 'add-g-shirt-svc-wash'],
    ];
    const reached: string[] = [];
    for (const [key] of moves) {
      await pressKey(key);
      reached.push(focusedTestId() ?? '');
    }
    expect(reached).toStrictEqual(moves.map(([, id]) => id));
  });
});

describe('lines', () => {
  it('a blank count keeps the count until a number is typed, and 0 removes the line', async () => {
    await renderPage();
    await fillOrder();
    await type('line-quantity', '');
    expect(draftStore.get().lines[0].quantity).toBe(2);
    // The answer of a quote does not put the old count back while it is being typed.
    await waitForQuote();
    expect((get('line-quantity') as HTMLInputElement).value).toBe('');
    await type('line-quantity', '3');
    expect(draftStore.get().lines[0].quantity).toBe(3);
    await type('line-quantity', '0');
    expect(draftStore.get().lines).toStrictEqual([]);
  });

  it('+ and − change the count, and the cursor moves on to the next line when one goes', async () => {
    await renderPage();
    await fillOrder();
    await click(get('add-g-shirt-svc-iron'));
    const [washRow] = all('line');
    await click(get('line-more', washRow));
    expect(draftStore.get().lines.map((line) => line.quantity)).toStrictEqual([3, 1]);
    const remove = get('line-remove', washRow);
    remove.focus();
    await click(remove);
    await flush();
    expect(draftStore.get().lines.map((line) => line.serviceId)).toStrictEqual(['svc-iron']);
    expect(document.activeElement).toBe(get('line-remove', get('line')));
    await click(get('line-less'));
    await flush();
    expect(draftStore.get().lines).toStrictEqual([]);
    expect(focusedTestId()).toBe('add-g-shirt-svc-wash');
  });

  it('changes a price from the line and gives the cursor back to it', async () => {
    channel.handlers.counter_save_order = () => savedOrder;
    await renderPage();
    await fillOrder();
    await click(get('line-change-price'));
    expect(focusedTestId()).toBe('line-price-input');
    expect((get('line-price-input') as HTMLInputElement).value).toBe('15');
    await type('line-price-input', '12.50');
    await submit('line-price-form');
    expect(draftStore.get().lines[0].overrideMinor).toBe(1250);
    await waitForQuote();
    expect(text('line-quote')).toBe('2 × ₹12.50 = ₹25.00');
    expect(focusedTestId()).toBe('line-change-price');
  });
});
