// Orders / Pickup in the real window: a ready order found by its tag id and by its bill number as the screens
// show it, a part payment with some of its items, then the rest, until the order is collected; a payment voided
// after collection taken again; an order moved to the trash from its detail leaving the list at once; a
// cancelled order shows its refund due. Each screen is recorded at the window's usual size and at its smallest.
import assert from 'node:assert/strict';
import { execFile } from 'node:child_process';
import path from 'node:path';
import { after, before, test } from 'node:test';
import { promisify } from 'node:util';

import { Harness } from './harness.mjs';
import { byTestId, command, press, setUpAdministrator, signIn, typeInto, waitForText } from './page.mjs';

const run = promisify(execFile);
const admin = { name: 'Asha Patil', pin: '2468' };

let harness;

before(async () => {
  harness = await Harness.start();
});

after(async () => {
  await harness?.stop();
});

// Two orders written straight into the closed program's database: a ready one of two lines (a shirt for
// 100 rupees and a saree for 150) with an advance of 50 rupees, and a received one paid 80 rupees, to cancel.
async function saveOrders(database) {
  const now = new Date().toISOString();
  const script = `
import sqlite3, sys
db = sqlite3.connect(sys.argv[1])
actor = db.execute("SELECT id FROM counter_accounts WHERE role = 'admin'").fetchone()[0]
now = sys.argv[2]
def order(id, number, status, total):
    db.execute("INSERT INTO orders(id,order_number,customer_name,customer_phone,order_type,received_at,"
               "expected_ready_at,status,subtotal,discount_type,discount_value,discount_amount,total_amount,"
               "payment_status,created_by,created_at,updated_at,origin_device_id) VALUES(?,?,'Meera Kulkarni',"
               "'9876543210','piece',?,?,?,?,'percentage',0,0,?,'partially_paid',?,?,?,'e2e')",
               (id, number, now, now, status, total, total, actor, now, now))
def line(order_id, id, name, total, tag, position):
    db.execute("INSERT INTO order_items(id,order_id,item_name,service_name,service_type,quantity,rate,line_total,"
               "created_at,line_total_minor) VALUES(?,?,?,'Wash','piece',1,?,?,?,?)",
               (id, order_id, name, total, total, now, int(total * 100)))
    db.execute("INSERT INTO order_pieces(id,short_id,order_id,order_item_id,garment_snapshot,service_snapshot,"
               "position,total,created_at) VALUES(?,?,?,?,?,'Wash',?,2,?)",
               (id + '-piece', tag, order_id, id, name, position, now))
def pay(order_id, id, amount):
    db.execute("INSERT INTO payments(id,order_id,amount,method,recorded_at,recorded_by,created_at,updated_at,"
               "origin_device_id,kind) VALUES(?,?,?,'cash',?,?,?,?,'counter','advance')",
               (id, order_id, amount, now, actor, now, now))
order('e2e-ready', '202601010001', 'ready', 250)
line('e2e-ready', 'e2e-shirt', 'Shirt', 100, '2601010001-1', 1)
line('e2e-ready', 'e2e-saree', 'Saree', 150, '2601010001-2', 2)
pay('e2e-ready', 'e2e-advance', 50)
order('e2e-cancel', '202601010002', 'received', 80)
line('e2e-cancel', 'e2e-coat', 'Coat', 80, '2601010002-1', 1)
pay('e2e-cancel', 'e2e-paid', 80)
db.commit()
`;
  await run('python3', ['-c', script, database, now]);
}

async function signInAdmin(driver) {
  await signIn(driver, 'admin', admin);
}

// The window at its usual size, and at the smallest it can be made.
const kSizes = [
  [1280, 820],
  [960, 640],
];

async function resize(driver, [width, height]) {
  await driver.request('POST', driver.session('/window/rect'), { width, height });
  await driver.waitFor(
    async () => (await driver.execute('return window.innerWidth')) === width,
    { what: `the window to be ${width} wide` },
  );
}

// A screenshot of the screen as it is at each of the two sizes, back at the usual size afterwards.
async function screenshots(driver, name) {
  for (const size of kSizes.slice().reverse()) {
    await resize(driver, size);
    await harness.screenshot(driver, `${name}-${size[0]}`);
  }
}

async function choose(driver, id, value) {
  await driver.execute(
    `const select = document.querySelector(arguments[0]);
     select.value = arguments[1];
     select.dispatchEvent(new Event('change', { bubbles: true }));`,
    [byTestId(id), value],
  );
}

// Starts a counter whose database holds the two orders of saveOrders, signed in as the administrator, on
// Orders / Pickup.
async function counterWithOrders() {
  const home = await harness.freshHome();
  let driver = await harness.launch(home);
  await setUpAdministrator(driver, admin);
  await harness.close(driver);
  await saveOrders(path.join(harness.databaseFolder(home), 'laundry.db'));

  driver = await harness.launch(home);
  await signInAdmin(driver);
  await press(driver, 'nav-orders');
  await driver.waitForElement(byTestId('orders-screen'));
  return driver;
}

async function search(driver, text) {
  const field = await driver.waitForElement(byTestId('order-search'));
  await driver.clear(field);
  await driver.sendKeys(field, text);
}

test('an order found by its tag id is paid and handed over in two steps until it is collected', async () => {
  const driver = await counterWithOrders();
  await screenshots(driver, 'pickup-list');
  await typeInto(driver, 'order-search', '2601010001-2');
  await waitForText(driver, 'order-row-e2e-ready', 'Tag ID');
  // The bill number as the list shows it finds the order too.
  const shown = await driver.text(await driver.findElement(byTestId('open-e2e-ready')));
  assert.equal(shown, '20260101 0001');
  await search(driver, shown);
  await waitForText(driver, 'order-row-e2e-ready', 'Bill number');
  await press(driver, 'open-e2e-ready');
  await driver.waitForElement(byTestId('order-detail'));

  // The section's own menu entry leaves the detail for the list.
  await press(driver, 'nav-orders');
  await driver.waitForElement(byTestId('order-row-e2e-ready'));
  assert.equal((await driver.findElements(byTestId('order-detail'))).length, 0);
  await press(driver, 'open-e2e-ready');
  await driver.waitForElement(byTestId('order-detail'));
  await screenshots(driver, 'pickup-detail');

  // Only the shirt goes now, with 50 rupees by UPI.
  await press(driver, 'tick-e2e-saree');
  await choose(driver, 'pickup-method', 'upi');
  const amount = await driver.waitForElement(byTestId('pickup-amount'));
  await driver.clear(amount);
  await driver.sendKeys(amount, '50');
  await waitForText(driver, 'pickup-send', 'Receive ₹50.00 and hand over 1 piece');
  await press(driver, 'pickup-send');
  await waitForText(driver, 'alert-notice', 'Received ₹50.00. 1 piece handed over.');
  await waitForText(driver, 'detail-state', 'Part collected');
  await waitForText(driver, 'detail-balance', '₹150.00');
  // Payment methods read as words.
  await waitForText(driver, 'payment-e2e-advance', ' · Cash · ₹50.00');
  const order = await command(driver, 'counter_get_order', { orderId: 'e2e-ready' });
  const upi = order.payments.find((payment) => payment.method === 'upi');
  await waitForText(driver, `payment-${upi.id}`, ' · UPI · ₹50.00');

  // The saree is the last item: the whole balance is suggested and taken.
  await choose(driver, 'pickup-method', 'cash');
  await waitForText(driver, 'pickup-send', 'Receive ₹150.00 and hand over 1 piece');
  await press(driver, 'pickup-send');
  await waitForText(driver, 'alert-notice', 'Received ₹150.00. 1 piece handed over. Order collected.');
  await waitForText(driver, 'detail-state', 'Collected');
  await harness.screenshot(driver, 'pickup-collected');
  await harness.close(driver);
});

test('a payment voided after the order was collected is taken again, with nothing to hand over', async () => {
  const driver = await counterWithOrders();
  await typeInto(driver, 'order-search', '2601010001-1');
  await press(driver, 'open-e2e-ready');
  await waitForText(driver, 'pickup-send', 'Receive ₹200.00 and hand over 2 pieces');
  await press(driver, 'pickup-send');
  await waitForText(driver, 'alert-notice', 'Order collected.');
  assert.equal((await driver.findElements(byTestId('pickup-send'))).length, 0, 'a paid collected order takes nothing');

  // The owner voids the advance: the collected order owes its 50 rupees again.
  await press(driver, 'void-e2e-advance');
  await typeInto(driver, 'void-reason-e2e-advance', 'Counted twice');
  await press(driver, 'void-confirm-e2e-advance');
  await waitForText(driver, 'alert-notice', 'Payment voided. Give the money back to the customer if it was already taken.');
  await waitForText(driver, 'detail-state', 'Collected');
  await waitForText(driver, 'detail-balance', '₹50.00');
  await waitForText(driver, 'pickup-send', 'Receive ₹50.00');
  assert.equal((await driver.findElements('[data-testid^="tick-"]')).length, 0, 'nothing is left to hand over');
  await screenshots(driver, 'pickup-collected-balance');
  await press(driver, 'pickup-send');
  await waitForText(driver, 'alert-notice', 'Received ₹50.00.');
  await waitForText(driver, 'detail-balance', '₹0.00');
  await driver.waitFor(async () => (await driver.findElements(byTestId('pickup-send'))).length === 0, {
    what: 'the payment form to go once the balance is paid',
  });
  const order = await command(driver, 'counter_get_order', { orderId: 'e2e-ready' });
  assert.equal(order.status, 'collected');
  assert.equal(order.balanceMinor, 0);
  await harness.close(driver);
});

test('an order moved to the trash from its detail leaves the searched list at once', async () => {
  const driver = await counterWithOrders();
  await typeInto(driver, 'order-search', 'Meera');
  await driver.waitForElement(byTestId('order-row-e2e-cancel'));
  await driver.waitForElement(byTestId('order-row-e2e-ready'));
  await press(driver, 'open-e2e-cancel');
  await press(driver, 'trash-e2e-cancel');
  await press(driver, 'trash-confirm-e2e-cancel');
  await waitForText(driver, 'alert-notice', 'Order 202601010002 moved to the trash.');
  // The list is back, without the order, before its next search has had time to answer.
  const rows = await driver.execute(
    `return [...document.querySelectorAll('[data-testid^="order-row-"]')].map((row) => row.dataset.testid);`,
  );
  assert.deepEqual(rows, ['order-row-e2e-ready']);
  await harness.screenshot(driver, 'pickup-trashed');
  await harness.close(driver);
});

test('a cancelled order shows the refund due in its detail', async () => {
  const driver = await counterWithOrders();
  // The counter screens never cancel; the command channel does, as the program offers it.
  const cancelled = await command(driver, 'counter_cancel_order', {
    orderId: 'e2e-cancel',
    reason: 'Customer changed mind',
  });
  assert.equal(cancelled.status, 'cancelled');
  await typeInto(driver, 'order-search', '2601010002-1');
  await press(driver, 'open-e2e-cancel');
  await waitForText(driver, 'detail-refund', '₹80.00');
  await waitForText(driver, 'detail-cancelled', 'This order was cancelled. Nothing can be paid or handed over.');
  await screenshots(driver, 'pickup-cancelled');
  await harness.close(driver);
});
