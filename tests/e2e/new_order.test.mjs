// Taking an order in the real window: the cashier types a customer, taps garments on the rate card, waits for
// the quote and presses save twice in a row, and exactly one order is stored, with its bill and tag jobs; the
// order stays in view beside the rate card at the usual window sizes while a long order is built, and a count
// typed just before Save & Print is saved; and a two-shirt order is taken with the keyboard alone.
// Screenshots go to test-artifacts/e2e.
import assert from 'node:assert/strict';
import { after, before, test } from 'node:test';

import { Harness } from './harness.mjs';
import { byTestId, command, press, setUpAdministrator, waitForText } from './page.mjs';

const admin = { name: 'Asha Patil', pin: '2468' };
const kNoPrinters = 'is saved, but print dispatch failed: Configure both bill and tag printers in Admin settings.';

// WebDriver's names for the keys that are not characters.
const Key = {
  backspace: '\uE003',
  tab: '\uE004',
  enter: '\uE007',
  escape: '\uE00C',
  right: '\uE014',
  control: '\uE009',
  alt: '\uE00A',
};

let harness;

before(async () => {
  harness = await Harness.start();
});

after(async () => {
  await harness?.stop();
});

// Presses keys where the cursor is, as a person at the keyboard does: each stroke is one key, or an array of keys
// held together (a chord). Returns how many strokes that was.
async function keyboard(driver, strokes) {
  const actions = [];
  for (const stroke of strokes) {
    const chord = Array.isArray(stroke) ? stroke : [stroke];
    for (const key of chord) actions.push({ type: 'keyDown', value: key });
    for (const key of [...chord].reverse()) actions.push({ type: 'keyUp', value: key });
  }
  await driver.request('POST', driver.session('/actions'), { actions: [{ type: 'key', id: 'keyboard', actions }] });
  return strokes.length;
}

async function focusedTestId(driver) {
  return driver.execute('return document.activeElement ? document.activeElement.dataset.testid ?? null : null');
}

async function resize(driver, width, height) {
  await driver.request('POST', driver.session('/window/rect'), { width, height });
  await driver.waitFor(
    async () => {
      const size = await driver.execute('return [window.innerWidth, window.innerHeight]');
      return size[0] === width && size[1] === height;
    },
    { what: `the window to be ${width} x ${height}` },
  );
}

// Where the parts of New order are on screen, in CSS pixels of the viewport.
async function layout(driver) {
  return driver.execute(`
    const box = (element) => {
      if (!element) return null;
      const r = element.getBoundingClientRect();
      return { top: r.top, bottom: r.bottom, left: r.left, right: r.right };
    };
    const one = (id) => box(document.querySelector('[data-testid="' + id + '"]'));
    const section = document.querySelector('main.section');
    const body = document.querySelector('.order-body');
    const rows = [...document.querySelectorAll('[data-testid="line"]')].map((row) => ({
      height: row.getBoundingClientRect().height,
      controls: ['line-less', 'line-quantity', 'line-more', 'line-tags', 'line-change-price', 'line-remove']
        .map((id) => box(row.querySelector('[data-testid="' + id + '"]'))),
    }));
    return {
      width: innerWidth, height: innerHeight,
      sectionScrolls: section.scrollHeight > section.clientHeight,
      linesScroll: body.scrollHeight > body.clientHeight,
      rateCard: one('rate-card'), order: one('summary'), customer: one('order-customer'),
      total: one('quote-total'), preview: one('preview-bill'), save: one('save-order'),
      alert: box(document.querySelector('.alert-line')), rows,
    };`);
}

async function orderNumbered(driver, number) {
  const [found] = await command(driver, 'counter_search_orders', { query: number, offset: 0, limit: 50, filter: 'all' });
  return command(driver, 'counter_get_order', { orderId: found.id });
}

function assertInView(view, box, what) {
  assert.ok(box, `${what} is shown`);
  assert.ok(
    box.top >= 0 && box.left >= 0 && box.bottom <= view.height && box.right <= view.width,
    `${what} is in view at ${view.width} x ${view.height}: ${JSON.stringify(box)}`,
  );
}

function assertOrderBesideRateCard(view) {
  assert.equal(view.sectionScrolls, false, `the screen does not scroll at ${view.width} x ${view.height}`);
  assertInView(view, view.order, 'the order panel');
  assert.ok(view.order.left >= view.rateCard.right, 'the order panel is beside the rate card');
  assert.ok(Math.abs(view.order.top - view.rateCard.top) < 4, 'the order panel starts level with the rate card');
  for (const [box, what] of [
    [view.customer, 'the customer summary'],
    [view.total, 'the total'],
    [view.preview, 'Preview bill'],
    [view.save, 'Save & Print'],
  ]) {
    assertInView(view, box, what);
  }
  // Each line is one compact row: its controls side by side on one level.
  for (const row of view.rows) {
    assert.ok(row.height < 64, `a line is one compact row (${row.height} px high)`);
    const middles = row.controls.map((box) => (box.top + box.bottom) / 2);
    assert.ok(Math.max(...middles) - Math.min(...middles) < 6, `a line's controls are on one level: ${middles}`);
    const lefts = row.controls.map((box) => box.left);
    assert.deepEqual(lefts, [...lefts].sort((a, b) => a - b), 'the controls run left to right');
  }
}

test('an order saved with two presses of the button is stored once', async () => {
  const home = await harness.freshHome();
  const driver = await harness.launch(home);
  await setUpAdministrator(driver, admin);

  await driver.waitForElement(byTestId('section-new-order'));
  await driver.sendKeys(await driver.waitForElement(byTestId('customer-name')), 'Meera Shah');
  await driver.sendKeys(await driver.waitForElement(byTestId('customer-phone')), '98765 43210');
  await press(driver, 'add-g-shirt-svc-wash');
  await press(driver, 'add-g-shirt-svc-wash');
  await press(driver, 'add-g-shirt-svc-iron');
  await waitForText(driver, 'quote-total', '₹70.00');
  await harness.screenshot(driver, 'new-order-quoted');

  const save = await driver.waitForElement(byTestId('save-order'));
  await driver.click(save);
  await driver.click(save);
  // No printers are set up in this home, so the save's dispatch reports that and leaves the jobs waiting.
  const notice = await waitForText(driver, 'alert-error', kNoPrinters);
  const number = /Order (\d+) is saved/.exec(notice)[1];
  assert.match(number, /^\d{12}$/);
  await waitForText(driver, 'print-progress', number);
  await harness.screenshot(driver, 'new-order-saved');

  const jobs = await command(driver, 'counter_list_print_jobs', {});
  assert.deepEqual(new Set(jobs.map((job) => job.orderNumber)), new Set([number]));
  assert.deepEqual(jobs.map((job) => job.kind).sort(), ['bill', 'tags']);
  const order = await command(driver, 'counter_get_order', { orderId: jobs[0].orderId });
  assert.equal(order.totalMinor, 7000);
  assert.equal(order.pieces.length, 3);
  // The screen starts a new draft.
  assert.equal(await driver.property(await driver.findElement(byTestId('customer-name')), 'value'), '');
  await harness.close(driver);
});

test('a long order stays in view beside the rate card, and a count typed just before Save & Print is saved', async () => {
  const home = await harness.freshHome();
  const driver = await harness.launch(home);
  await setUpAdministrator(driver, admin);
  await driver.sendKeys(await driver.waitForElement(byTestId('customer-name')), 'Meera Shah');
  await driver.sendKeys(await driver.waitForElement(byTestId('customer-phone')), '98765 43210');

  // Ten garments, one line each, then four of each: forty pieces.
  const buttons = await driver.execute(
    `return [...document.querySelectorAll('[data-testid="garment"] .service-buttons button:first-child')]
       .slice(0, 10).map((button) => button.dataset.testid);`,
  );
  assert.equal(buttons.length, 10);
  for (const id of buttons) await press(driver, id);
  const counts = await driver.findElements(byTestId('line-quantity'));
  assert.equal(counts.length, 10);
  for (const count of counts.slice(0, 9)) await driver.sendKeys(count, `${Key.backspace}4`);
  await waitForText(driver, 'quote-pieces', '37');

  await resize(driver, 1280, 820);
  assertOrderBesideRateCard(await layout(driver));
  await harness.screenshot(driver, 'new-order-1280x820');

  await resize(driver, 960, 640);
  const small = await layout(driver);
  assertOrderBesideRateCard(small);
  assert.equal(small.linesScroll, true, 'the lines scroll inside the order panel');
  await harness.screenshot(driver, 'new-order-960x640');

  // The last count is typed and Save & Print pressed at once, before that count is priced.
  await driver.sendKeys(counts[9], `${Key.backspace}4`);
  await press(driver, 'save-order');
  const notice = await waitForText(driver, 'alert-error', kNoPrinters);
  const number = /Order (\d+) is saved/.exec(notice)[1];
  const saved = await layout(driver);
  assertInView(saved, saved.alert, "the save's message");
  await waitForText(driver, 'print-progress', number);
  await harness.screenshot(driver, 'new-order-saved-960x640');

  const order = await orderNumbered(driver, number);
  assert.equal(order.pieces.length, 40);
  await harness.close(driver);
});

test('a two-shirt order takes 28 keys, from the cursor in Customer name to Save & Print', async () => {
  const home = await harness.freshHome();
  const driver = await harness.launch(home);
  await setUpAdministrator(driver, admin);
  // The cashier starts once the rate card is shown.
  await driver.waitForElement(byTestId('add-g-shirt-svc-iron'));
  await driver.waitFor(async () => (await focusedTestId(driver)) === 'customer-name', {
    what: 'the cursor in Customer name',
  });

  let keys = 0;
  keys += await keyboard(driver, [...'Meera Shah', Key.tab, ...'9876543210']);
  // Past the address and the service filter to the rate card, which Tab crosses in one step.
  keys += await keyboard(driver, [Key.tab, Key.tab, Key.tab]);
  assert.equal(await focusedTestId(driver), 'add-g-shirt-svc-iron');
  keys += await keyboard(driver, [Key.right]);
  assert.equal(await focusedTestId(driver), 'add-g-shirt-svc-wash');
  keys += await keyboard(driver, [Key.enter, Key.enter]);
  await harness.screenshot(driver, 'new-order-keyboard');
  keys += await keyboard(driver, [[Key.control, Key.enter]]);
  assert.equal(keys, 28);

  const notice = await waitForText(driver, 'alert-error', kNoPrinters);
  const number = /Order (\d+) is saved/.exec(notice)[1];
  // Ready for the next customer.
  assert.equal(await focusedTestId(driver), 'customer-name');
  const order = await orderNumbered(driver, number);
  assert.equal(order.customerName, 'Meera Shah');
  assert.deepEqual(
    order.pieces.map((piece) => [piece.garmentId, piece.service]),
    [
      ['g-shirt', 'Wash + Press'],
      ['g-shirt', 'Wash + Press'],
    ],
  );

  // Alt+P draws the bill preview of the next draft from the keyboard too; the rate card's stop is the button
  // last used, and Escape closes the preview with the cursor back there.
  await keyboard(driver, [...'Ravi', Key.tab, ...'9876500000', Key.tab, Key.tab, Key.tab]);
  assert.equal(await focusedTestId(driver), 'add-g-shirt-svc-wash');
  await keyboard(driver, [Key.enter, [Key.alt, 'p']]);
  await driver.waitForElement(byTestId('bill-preview'));
  await harness.screenshot(driver, 'new-order-keyboard-preview');
  await keyboard(driver, [Key.escape]);
  await driver.waitFor(async () => (await driver.findElements(byTestId('bill-preview'))).length === 0, {
    what: 'the bill preview to close',
  });
  assert.equal(await focusedTestId(driver), 'add-g-shirt-svc-wash');
  await harness.close(driver);
});
