// Orders / Pickup in the real window: a ready order found by its tag id, a part payment with some of its
// items, then the rest, until the order is collected; a cancelled order shows its refund due.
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

test('an order found by its tag id is paid and handed over in two steps until it is collected', async () => {
  const home = await harness.freshHome();
  let driver = await harness.launch(home);
  await setUpAdministrator(driver, admin);
  await harness.close(driver);
  await saveOrders(path.join(harness.databaseFolder(home), 'laundry.db'));

  driver = await harness.launch(home);
  await signInAdmin(driver);
  await press(driver, 'nav-orders');
  await driver.waitForElement(byTestId('orders-screen'));
  await typeInto(driver, 'order-search', '2601010001-2');
  await waitForText(driver, 'order-row-e2e-ready', 'Tag ID');
  await press(driver, 'open-e2e-ready');
  await driver.waitForElement(byTestId('order-detail'));
  await harness.screenshot(driver, 'pickup-detail');

  // Only the shirt goes now, with 50 rupees.
  await press(driver, 'tick-e2e-saree');
  const amount = await driver.waitForElement(byTestId('pickup-amount'));
  await driver.clear(amount);
  await driver.sendKeys(amount, '50');
  await waitForText(driver, 'pickup-send', 'Receive ₹50.00 and hand over 1 piece');
  await press(driver, 'pickup-send');
  await waitForText(driver, 'alert-notice', 'Received ₹50.00. 1 piece handed over.');
  await waitForText(driver, 'detail-state', 'Part collected');
  await waitForText(driver, 'detail-balance', '₹150.00');

  // The saree is the last item: the whole balance is suggested and taken.
  await waitForText(driver, 'pickup-send', 'Receive ₹150.00 and hand over 1 piece');
  await press(driver, 'pickup-send');
  await waitForText(driver, 'alert-notice', 'Received ₹150.00. 1 piece handed over. Order collected.');
  await waitForText(driver, 'detail-state', 'Collected');
  await harness.screenshot(driver, 'pickup-collected');
  await harness.close(driver);
});

test('a cancelled order shows the refund due in its detail', async () => {
  const home = await harness.freshHome();
  let driver = await harness.launch(home);
  await setUpAdministrator(driver, admin);
  await harness.close(driver);
  await saveOrders(path.join(harness.databaseFolder(home), 'laundry.db'));

  driver = await harness.launch(home);
  await signInAdmin(driver);
  await press(driver, 'nav-orders');
  await driver.waitForElement(byTestId('orders-screen'));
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
  await harness.screenshot(driver, 'pickup-cancelled');
  await harness.close(driver);
});
