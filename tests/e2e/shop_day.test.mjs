// A whole shop day in the real window, every step by clicks and keys as the staff take them, against a private
// CUPS scheduler: the first start sets up the administrator, the bill and tag printers are chosen in Admin >
// Printers, a price of the rate card is changed and the shop's name set; three orders are taken in New order and
// their bills and tags reach the scheduler's queues, one tag is printed again from the print progress; Orders /
// Pickup finds the orders by a tag id, by the bill number as the screens show it and by the customer's mobile
// number; money is taken in cash, by UPI and split between the two, one order's items go home in two trips, a
// bill is edited, a payment voided, an order moved to the trash and restored from the Trash; the Dashboard,
// Sales and the Daily report add the day up, and Admin > Backups backs it up. Commands are sent only to read
// what the test checks (the print jobs whose output the scheduler wrote); scrolling, which a person does with the
// wheel, is done by script. The day runs at 1280 × 820, where the parts a cashier works with must be in view; each
// screen is recorded in test-artifacts/e2e as shop-day-*-1280x820.png and, at the smallest window,
// shop-day-*-960x640.png.
import assert from 'node:assert/strict';
import { readdir } from 'node:fs/promises';
import path from 'node:path';
import { test } from 'node:test';

import { windowWithPrinters } from './printing_window.mjs';
import {
  byTestId,
  chooseOption,
  command,
  inView,
  kWindowSizes,
  press,
  replaceText,
  setUpAdministrator,
  setWindowSize,
  typeInto,
  waitForJobRows,
  waitForText,
  waitForValue,
} from './page.mjs';

const admin = { name: 'Asha Patil', pin: '2468' };

const suite = windowWithPrinters(['Front', 'Tags']);

// Money as a cashier reads it on every screen, written independently of the page: "₹1,25,000.50".
const grouped = new Intl.NumberFormat('en-IN', { minimumFractionDigits: 2, maximumFractionDigits: 2 });
const rupees = (paise) => `${paise < 0 ? '-' : ''}₹${grouped.format(Math.abs(paise) / 100)}`;

// The bill number as the screens show it: its first eight digits, a space, the last four.
const shown = (number) => `${number.slice(0, 8)} ${number.slice(8)}`;

// Each screen as the day leaves it, at the window's usual size and at its smallest; the day goes on at the usual
// size. `shows`, when given, is the test id of the part scrolled into view first, as a person scrolls to it.
let shot = 0;
async function screenshot(driver, name, shows = null) {
  shot += 1;
  for (const [width, height] of [...kWindowSizes].reverse()) {
    await setWindowSize(driver, width, height);
    if (shows !== null) {
      await driver.execute('document.querySelector(arguments[0]).scrollIntoView({ block: "start" });', [byTestId(shows)]);
    }
    await suite.harness.screenshot(driver, `shop-day-${String(shot).padStart(2, '0')}-${name}-${width}x${height}`);
  }
}

async function assertInView(driver, ids, where) {
  const seen = await inView(driver, ids);
  const hidden = ids.filter((id) => !seen[id]);
  assert.deepEqual(hidden, [], `${where}: in view at 1280 × 820`);
}

const rateCell = (garment, service) =>
  `[data-garment-id="${garment}"] [data-testid="rate-price"][data-service-id="${service}"]`;

// A price of the rate card editor, in paise.
async function priceOf(driver, garment, service) {
  const text = await driver.property(await driver.waitForElement(rateCell(garment, service)), 'value');
  const match = /^(\d+)(?:\.(\d{2}))?$/.exec(text);
  assert.ok(match, `the price of ${garment} for ${service} reads as rupees: ${text}`);
  return Number(match[1]) * 100 + Number(match[2] ?? 0);
}

// The one element matched by `css` whose text contains `text`, and its test id.
async function elementWith(driver, css, text) {
  const found = await driver.waitFor(
    () =>
      driver.execute(
        `const found = [...document.querySelectorAll(arguments[0])].filter((element) =>
           (element.textContent + ' ' + (element.getAttribute('aria-label') ?? '')).includes(arguments[1]));
         return found.length === 1 ? [found[0], found[0].dataset.testid] : null;`,
        [css, text],
      ),
    { what: `one ${css} showing ${text}` },
  );
  return { element: Object.values(found[0])[0], testId: found[1] };
}

// New order: the customer, the rate card buttons pressed in turn, the quote awaited and Save & Print. Returns the
// saved order's number, once its bill and tags read as sent in the print progress.
async function takeOrder(driver, { name, phone, presses, totalMinor }) {
  await press(driver, 'nav-new-order');
  await typeInto(driver, 'customer-name', name);
  await typeInto(driver, 'customer-phone', phone);
  for (const id of presses) {
    // As a person scrolls the card until the garment is in the middle: WebDriver's own scrolling stops with the
    // button at the card's top edge, under its sticky service filter.
    await driver.execute('document.querySelector(arguments[0]).scrollIntoView({ block: "center" });', [byTestId(id)]);
    await press(driver, id);
  }
  await waitForText(driver, 'quote-total', rupees(totalMinor));
  await waitForText(driver, 'save-order', 'Save & Print');
  // The order stands beside the rate card, its customer, total and buttons in view.
  await assertInView(
    driver,
    ['customer-name', 'rate-card', 'summary', 'order-customer', 'quote-total', 'preview-bill', 'save-order'],
    'New order',
  );
  const [card, order] = await driver.execute(
    `return ['rate-card', 'summary'].map((id) => document.querySelector('[data-testid="' + id + '"]').getBoundingClientRect().toJSON());`,
  );
  assert.ok(order.left >= card.right, 'the order stands beside the rate card');
  assert.ok(Math.abs(order.top - card.top) < 4, 'the order starts level with the rate card');
  await screenshot(driver, `new-order-${name.split(' ')[0].toLowerCase()}`);
  await press(driver, 'save-order');
  const notice = await waitForText(driver, 'alert-notice', /^Order \d{12} saved\. Print status is shown below\.$/);
  const number = /Order (\d{12})/.exec(notice)[1];
  await waitForText(driver, 'print-progress-order', number);
  await waitForJobRows(driver, 'print-progress', ['Bill | Sent to printer', 'Garment tags | Sent to printer']);
  return number;
}

// The order's print jobs as the program lists them, each checked to have reached its queue of the private
// scheduler as a PDF: the bill on Front, on A5, the tags on Tags, on their strip.
async function assertPrinted(driver, number, expectedKinds) {
  const jobs = (await command(driver, 'counter_list_print_jobs', {})).filter((job) => job.orderNumber === number);
  assert.deepEqual(jobs.map((job) => job.kind).sort(), [...expectedKinds].sort(), `the jobs of ${number}`);
  for (const job of jobs) {
    const queue = job.kind === 'bill' ? 'Front' : 'Tags';
    assert.equal(job.state, 'submitted');
    assert.equal(job.printerId, queue);
    const printed = await suite.cups.waitForJob(queue, job.osJobId);
    assert.ok(printed, `${job.kind} of ${number} (${job.osJobId}) was written by the scheduler`);
    assert.equal(printed.bytes.subarray(0, 5).toString('latin1'), '%PDF-');
    assert.match(printed.options, job.kind === 'bill' ? /media=A5/ : /media=Custom\.50x[\d.]+mm/);
  }
  return jobs;
}

// Orders / Pickup: types `text` into the search and waits for exactly one row, the order `number` as the screens
// show it with the match reason `reason` and the texts `rowShows` (its state, what is due); opens it and returns
// its order id.
async function findAndOpen(driver, text, reason, number, rowShows) {
  await press(driver, 'nav-orders');
  await replaceText(driver, byTestId('order-search'), text);
  const row = await driver.waitFor(
    async () => {
      const rows = await driver.findElements('[data-testid^="order-row-"]');
      if (rows.length !== 1) return null;
      const shownRow = await driver.text(rows[0]);
      const wanted = [shown(number), reason, ...rowShows];
      return wanted.every((part) => shownRow.includes(part)) ? rows[0] : null;
    },
    { what: `one order found by ${text}, showing ${[reason, ...rowShows].join(', ')}` },
  );
  const orderId = (await driver.attribute(row, 'data-testid')).slice('order-row-'.length);
  await screenshot(driver, `orders-by-${reason.toLowerCase().replace(/\s+/g, '-')}`);
  await press(driver, `open-${orderId}`);
  await waitForText(driver, 'detail-number', shown(number));
  return orderId;
}

// Leaves the line of `garment` at the shop for now: its pickup box on the open order is unticked.
async function untick(driver, garment) {
  const { element: box } = await elementWith(driver, 'input[data-testid^="tick-"]', `Taking ${garment} `);
  if (await driver.property(box, 'checked')) await driver.click(box);
  await driver.waitFor(async () => !(await driver.property(box, 'checked')), { what: `${garment} unticked` });
}

test('a whole shop day, from the first start to the evening backup', async () => {
  const home = await suite.harness.freshHome();
  const driver = await suite.harness.launch(home);
  try {
    await shopDay(driver, home);
  } catch (error) {
    // What the window showed when the day went wrong.
    await suite.harness.screenshot(driver, 'shop-day-failed').catch(() => {});
    throw error;
  }
  await suite.harness.close(driver);
});

async function shopDay(driver, home) {
  await setWindowSize(driver, 1280, 820);

  // Morning: the first start asks for the administrator.
  await waitForText(driver, 'setup-form', 'Set up Wexlo');
  await screenshot(driver, 'setup');
  await setUpAdministrator(driver, admin);
  await waitForText(driver, 'topbar-account', `Admin · ${admin.name}`);

  // The bill and tag printers, chosen among those the scheduler offers.
  await press(driver, 'nav-admin');
  await press(driver, 'admin-tab-printers');
  await driver.waitFor(async () => (await driver.findElements(byTestId('printer'))).length === 2, {
    what: 'the two printers listed',
  });
  await chooseOption(driver, 'bill-printer', 'Front');
  await chooseOption(driver, 'tag-printer', 'Tags');
  await waitForValue(driver, byTestId('bill-printer'), 'Front');
  await waitForValue(driver, byTestId('tag-printer'), 'Tags');
  await press(driver, 'printers-save');
  await waitForText(driver, 'alert-notice', 'Printer profiles saved.');
  await assertInView(driver, ['bill-printer', 'tag-printer', 'printers-save'], 'Printers');
  await screenshot(driver, 'printers');

  // The rate card: a shirt's wash goes up to 40 rupees; every service header reads whole.
  await press(driver, 'admin-tab-rate-card');
  await waitForValue(driver, rateCell('g-shirt', 'svc-iron'), '10');
  const cutHeaders = await driver.execute(
    `return [...document.querySelectorAll('[data-testid="rate-service-name"]')]
       .filter((field) => field.scrollWidth > field.clientWidth).map((field) => field.value);`,
  );
  assert.deepEqual(cutHeaders, [], 'every service name reads whole in its header');
  await assertInView(driver, ['rate-grid-box', 'rate-service', 'rate-card-save', 'rate-card-pending'], 'Rate card');
  const price = {
    shirtIron: await priceOf(driver, 'g-shirt', 'svc-iron'),
    sareeDryClean: await priceOf(driver, 'g-saree', 'svc-dry-clean'),
    dhotiWash: await priceOf(driver, 'g-dhoti', 'svc-wash'),
    blouseWash: await priceOf(driver, 'g-blouse', 'svc-wash'),
  };
  await replaceText(driver, rateCell('g-shirt', 'svc-wash'), '40');
  await waitForText(driver, 'rate-card-pending', '1 change not saved');
  await press(driver, 'rate-card-save');
  await waitForText(driver, 'alert-notice', 'Rate card saved. New orders use it now.');
  await waitForText(driver, 'rate-card-pending', 'No changes');
  price.shirtWash = 4000;
  await screenshot(driver, 'rate-card');

  // The shop's name, saved with Save settings, which stays in view at the top and at the foot of the form.
  await press(driver, 'nav-shop-settings');
  await waitForValue(driver, byTestId('settings-shopName'), 'Wexlo');
  await replaceText(driver, byTestId('settings-shopName'), 'Clean Corner');
  await waitForText(driver, 'preview-shop-name', 'CLEAN CORNER');
  await assertInView(driver, ['settings-save'], 'Shop settings at the top');
  await driver.execute('const s = document.querySelector("main.section"); s.scrollTop = s.scrollHeight;');
  await assertInView(driver, ['settings-save'], 'Shop settings at the foot');
  await press(driver, 'settings-save');
  await waitForText(driver, 'alert-notice', 'Shop and print settings saved. New orders use them.');
  await screenshot(driver, 'shop-settings');

  // The counter: three orders, each printed.
  const totals = {
    meera: 2 * price.shirtWash + price.sareeDryClean,
    ravi: 2 * price.dhotiWash,
    sunita: price.blouseWash + price.shirtIron,
  };
  const meera = await takeOrder(driver, {
    name: 'Meera Shah',
    phone: '98765 43210',
    presses: ['add-g-shirt-svc-wash', 'add-g-shirt-svc-wash', 'add-g-saree-svc-dry-clean'],
    totalMinor: totals.meera,
  });
  await assertInView(driver, ['print-progress', 'print-progress-reprint-tags'], 'The print progress after a save');
  await screenshot(driver, 'printed-meera');
  await assertPrinted(driver, meera, ['bill', 'tags']);

  // One tag printed again from the print progress: the copy is a row of its own, named as the second.
  const tagIds = await driver.execute(
    `return [...document.querySelectorAll('[data-testid="print-progress-tag"]')].map((box) => box.dataset.tagId);`,
  );
  assert.equal(tagIds.length, 3, 'two shirts and a saree, each tagged');
  await driver.click(await driver.findElement(`${byTestId('print-progress-tag')}[data-tag-id="${tagIds[2]}"]`));
  await waitForText(driver, 'print-progress-reprint-tags', 'Reprint selected tags (1)');
  await press(driver, 'print-progress-reprint-tags');
  await waitForText(driver, 'alert-notice', '1 selected garment tag(s) were added to the TSC queue.');
  await waitForJobRows(driver, 'print-progress', [
    'Bill | Sent to printer',
    'Garment tags | Sent to printer',
    'Garment tags · copy 2 | Sent to printer',
  ]);
  await waitForText(driver, 'print-progress-reprint-tags', 'Reprint selected tags (0)');
  await screenshot(driver, 'tag-reprinted');
  await assertPrinted(driver, meera, ['bill', 'tags', 'tags']);

  const ravi = await takeOrder(driver, {
    name: 'Ravi Jadhav',
    phone: '98220 11111',
    presses: ['add-g-dhoti-svc-wash', 'add-g-dhoti-svc-wash'],
    totalMinor: totals.ravi,
  });
  await assertPrinted(driver, ravi, ['bill', 'tags']);
  // An ironed shirt gets no tag; the blouse's tag prints alone.
  const sunita = await takeOrder(driver, {
    name: 'Sunita Rao',
    phone: '99000 22222',
    presses: ['add-g-blouse-svc-wash', 'add-g-shirt-svc-iron'],
    totalMinor: totals.sunita,
  });
  await assertPrinted(driver, sunita, ['bill', 'tags']);
  assert.equal(
    (await driver.findElements(byTestId('print-progress-tag'))).length,
    1,
    'only the blouse carries a tag',
  );

  // Pickup by tag id: Meera takes her shirts now, paying their share in cash.
  await findAndOpen(driver, tagIds[0], 'Tag ID', meera, ['Not collected', `${rupees(totals.meera)} due`]);
  await waitForText(driver, 'detail-state', 'Not collected');
  await waitForText(driver, 'detail-total', rupees(totals.meera));
  await untick(driver, 'Saree');
  await waitForText(driver, 'pickup-send', `Receive ${rupees(2 * price.shirtWash)} and hand over 2 pieces`);
  await assertInView(
    driver,
    ['detail-number', 'detail-state', 'detail-total', 'detail-balance', 'pickup-method', 'pickup-amount', 'pickup-send'],
    'The order detail',
  );
  await screenshot(driver, 'pickup-meera-shirts');
  await press(driver, 'pickup-send');
  await waitForText(driver, 'alert-notice', `Received ${rupees(2 * price.shirtWash)}. 2 pieces handed over.`);
  await waitForText(driver, 'detail-state', 'Part collected');
  await waitForText(driver, 'detail-balance', rupees(price.sareeDryClean));

  // By the bill number as the screens show it: Ravi pays the whole bill by UPI and takes everything.
  await findAndOpen(driver, shown(ravi), 'Bill number', ravi, ['Not collected', `${rupees(totals.ravi)} due`]);
  await chooseOption(driver, 'pickup-method', 'UPI');
  await waitForText(driver, 'pickup-send', `Receive ${rupees(totals.ravi)} and hand over 2 pieces`);
  await press(driver, 'pickup-send');
  await waitForText(driver, 'alert-notice', `Received ${rupees(totals.ravi)}. 2 pieces handed over. Order collected.`);
  await waitForText(driver, 'detail-state', 'Collected');
  await waitForText(driver, 'detail-balance', rupees(0));
  await waitForText(driver, `detail-collected`, 'Collected');
  await screenshot(driver, 'pickup-ravi-collected');

  // Meera comes back for the saree and splits the rest between cash and UPI.
  await findAndOpen(driver, '98765 43210', 'Phone', meera, ['Part collected', `${rupees(price.sareeDryClean)} due`]);
  await chooseOption(driver, 'pickup-method', 'Cash + UPI');
  const upiPart = price.sareeDryClean - 10000;
  await typeInto(driver, 'pickup-cash', '100');
  await typeInto(driver, 'pickup-upi', (upiPart / 100).toFixed(2));
  await waitForText(driver, 'pickup-send', `Receive ${rupees(10000)} Cash + ${rupees(upiPart)} UPI and hand over 1 piece`);
  await press(driver, 'pickup-send');
  await waitForText(
    driver,
    'alert-notice',
    `Received ${rupees(price.sareeDryClean)} (${rupees(10000)} Cash + ${rupees(upiPart)} UPI). 1 piece handed over. ` +
      'Order collected.',
  );
  await waitForText(driver, 'detail-state', 'Collected');
  const payments = await driver.execute(
    `return [...document.querySelectorAll('[data-testid^="payment-"]')].map((row) => row.textContent);`,
  );
  assert.deepEqual(
    payments.map((row) => row.replace(/^.* · (\w+) · (₹[\d,.]+).*$/, '$1 $2')).sort(),
    [`Cash ${rupees(2 * price.shirtWash)}`, `Cash ${rupees(10000)}`, `UPI ${rupees(upiPart)}`].sort(),
    'three payments, each with its method in words',
  );
  await screenshot(driver, 'pickup-meera-collected');

  // By the mobile number: Sunita's bill is corrected, a payment taken by mistake is voided.
  const sunitaId = await findAndOpen(driver, '99000 22222', 'Phone', sunita, ['Not collected', `${rupees(totals.sunita)} due`]);
  await press(driver, 'detail-edit');
  const { element: blouseLine } = await elementWith(driver, byTestId('edit-line'), 'Blouse');
  const blousePrice = Object.values(
    await driver.execute('return arguments[0].querySelector(\'[data-testid="edit-price"]\');', [
      { 'element-6066-11e4-a52e-4f735466cecf': blouseLine },
    ]),
  )[0];
  const editedBlouse = price.blouseWash + 500;
  await driver.clear(blousePrice);
  await driver.sendKeys(blousePrice, (editedBlouse / 100).toFixed(2));
  totals.sunita = editedBlouse + price.shirtIron;
  await waitForText(driver, 'edit-total', rupees(totals.sunita));
  await typeInto(driver, 'edit-reason', 'Heavy embroidery');
  await screenshot(driver, 'bill-edit');
  await press(driver, 'edit-save');
  await waitForText(driver, 'alert-notice', 'Bill updated. Reprint the bill or tags if the customer needs new copies.');
  await waitForText(driver, 'detail-total', rupees(totals.sunita));

  await untick(driver, 'Blouse');
  await untick(driver, 'Shirt');
  await replaceText(driver, byTestId('pickup-amount'), '20');
  await waitForText(driver, 'pickup-send', `Receive ${rupees(2000)}`);
  await press(driver, 'pickup-send');
  await waitForText(driver, 'alert-notice', `Received ${rupees(2000)}.`);
  await waitForText(driver, 'detail-balance', rupees(totals.sunita - 2000));
  const { testId: voidId } = await elementWith(driver, 'button[data-testid^="void-"]', 'Void');
  const paymentId = voidId.slice('void-'.length);
  await press(driver, voidId);
  await typeInto(driver, `void-reason-${paymentId}`, 'Entered by mistake');
  await press(driver, `void-confirm-${paymentId}`);
  await waitForText(
    driver,
    'alert-notice',
    'Payment voided. Give the money back to the customer if it was already taken.',
  );
  await waitForText(driver, `payment-${paymentId}`, 'voided');
  await waitForText(driver, 'detail-balance', rupees(totals.sunita));
  await screenshot(driver, 'payment-voided');

  // Sunita's order goes to the trash by mistake, and the administrator restores it from the Trash.
  await press(driver, `trash-${sunitaId}`);
  await press(driver, `trash-confirm-${sunitaId}`);
  await waitForText(driver, 'alert-notice', `Order ${sunita} moved to the trash.`);
  await driver.waitForElement(byTestId('orders-screen'));
  await press(driver, 'nav-trash');
  await waitForText(driver, `trashed-${sunitaId}`, shown(sunita));
  await screenshot(driver, 'trash');
  await press(driver, `restore-${sunitaId}`);
  await waitForText(driver, 'alert-notice', `Order ${sunita} restored. It counts in sales and the order list again.`);
  await waitForText(driver, 'trash-empty', 'The trash is empty.');

  // Evening: the reports add the day up. Everything billed, every payment taken (the voided one too), what was
  // given back, and Sunita's bill still to collect.
  const billed = totals.meera + totals.ravi + totals.sunita;
  const collected = totals.meera + totals.ravi + 2000;
  await press(driver, 'nav-dashboard');
  await waitForText(driver, 'today-orders-value', '3');
  await waitForText(driver, 'today-billed-value', rupees(billed));
  await waitForText(driver, 'today-collected-value', rupees(collected));
  await waitForText(driver, 'today-collected', `${rupees(2000)} refunded`);
  await waitForText(driver, 'today-receivable-value', rupees(totals.sunita));
  const recent = await driver.execute(
    `return [...document.querySelectorAll('[data-testid="recent-order-status"]')].map((cell) => cell.textContent).sort();`,
  );
  assert.deepEqual(recent, ['Collected', 'Collected', 'Received'], 'the recent orders name their stages in words');
  await driver.waitForElement(byTestId('dashboard-chart'));
  await assertInView(driver, ['today-orders', 'today-billed', 'today-collected', 'today-receivable'], 'Dashboard');
  await screenshot(driver, 'dashboard');
  await screenshot(driver, 'dashboard-recent-orders', 'recent-orders');

  await press(driver, 'today-orders');
  await waitForText(driver, 'sales-orders', '3');
  await waitForText(driver, 'sales-billed', rupees(billed));
  await waitForText(driver, 'sales-collected', rupees(collected));
  await waitForText(driver, 'sales-showing', 'Showing 1 to 3 of 3');
  const stages = await driver.execute(
    `return [...document.querySelectorAll('[data-testid="sales-order-status"]')].map((cell) => cell.textContent).sort();`,
  );
  assert.deepEqual(stages, ['Collected', 'Collected', 'Received']);
  await screenshot(driver, 'sales-orders', 'sales-order-list');
  await press(driver, 'sales-tab-transactions');
  await waitForText(driver, 'sales-payment-row', `-${rupees(2000)}`);
  await waitForText(driver, 'sales-payment-row', `Voided by ${admin.name}: Entered by mistake`);
  const methods = await driver.execute(
    `return [...document.querySelectorAll('[data-testid="sales-payment-method"]')].map((cell) => cell.textContent).sort();`,
  );
  assert.deepEqual(methods, ['Cash', 'Cash', 'Cash', 'Cash', 'UPI', 'UPI'], 'five payments and one refund');
  await screenshot(driver, 'sales-payments', 'sales-payment-list');

  // Per bill: billed today, cash, UPI, other, refunds and net received; then the day's total.
  await press(driver, 'nav-daily-report');
  await waitForText(driver, 'daily-total', rupees(billed));
  const report = await driver.execute(
    `return [...document.querySelectorAll('[data-testid="daily-row"], [data-testid="daily-total"]')]
       .map((row) => [...row.children].map((cell) => cell.textContent));`,
  );
  const row = (bill, ...paise) => [bill, ...paise.map(rupees)];
  const meeraCash = 2 * price.shirtWash + 10000;
  assert.deepEqual(report, [
    row(meera, totals.meera, meeraCash, upiPart, 0, 0, totals.meera),
    row(ravi, totals.ravi, 0, totals.ravi, 0, 0, totals.ravi),
    row(sunita, totals.sunita, 2000, 0, 0, 2000, 0),
    row('Total', billed, meeraCash + 2000, upiPart + totals.ravi, 0, 2000, collected - 2000),
  ]);
  await screenshot(driver, 'daily-report');

  // The day is backed up.
  await press(driver, 'nav-admin');
  await press(driver, 'admin-tab-backups');
  const backups = path.join(suite.harness.databaseFolder(home), 'backups');
  await waitForText(driver, 'backup-folder', backups);
  const before = (await readdir(backups)).filter((name) => name.startsWith('laundry-') && name.endsWith('.db'));
  await press(driver, 'backup-now');
  await waitForText(driver, 'alert-notice', 'Backup saved.');
  assert.equal((await driver.findElements(byTestId('backup-warning'))).length, 0, 'no warning after a backup');
  const afterBackup = (await readdir(backups)).filter((name) => name.startsWith('laundry-') && name.endsWith('.db'));
  assert.equal(afterBackup.length, before.length + 1, 'one more backup in the folder');
  await screenshot(driver, 'backups');
}
