// The insight screens in the real window: a shop with an order and a payment taken today, seen on the
// Dashboard and in Sales, and the Daily report saved as CSV through the system's save dialog, then read back.
import assert from 'node:assert/strict';
import { execFile } from 'node:child_process';
import { readFile } from 'node:fs/promises';
import path from 'node:path';
import { after, before, test } from 'node:test';
import { promisify } from 'node:util';

import { Harness } from './harness.mjs';
import { byTestId, press, waitForText, setUpAdministrator, signIn } from './page.mjs';

const run = promisify(execFile);
const admin = { name: 'Asha Patil', pin: '2468' };

let harness;

before(async () => {
  harness = await Harness.start();
});

after(async () => {
  await harness?.stop();
});

// Today's order and its advance, written straight into the closed program's database, as order entry would
// have saved them: 250 rupees billed, 100 rupees taken in cash.
async function saveTodaysOrder(database, billNumber) {
  const now = new Date().toISOString();
  const script = `
import sqlite3, sys
db = sqlite3.connect(sys.argv[1])
actor = db.execute("SELECT id FROM counter_accounts WHERE role = 'admin'").fetchone()[0]
bill, now = sys.argv[2], sys.argv[3]
db.execute("INSERT INTO orders(id,order_number,customer_name,customer_phone,order_type,received_at,"
           "expected_ready_at,status,subtotal,discount_type,discount_value,discount_amount,total_amount,"
           "payment_status,created_by,created_at,updated_at,origin_device_id) VALUES('e2e-order',?,'Meera Kulkarni',"
           "'9876543210','piece',?,?,'received',250,'percentage',0,0,250,'partially_paid',?,?,?,'e2e')",
           (bill, now, now, actor, now, now))
db.execute("INSERT INTO order_items(id,order_id,item_name,service_name,service_type,quantity,rate,line_total,"
           "created_at,line_total_minor) VALUES('e2e-line','e2e-order','Saree','Dry Clean','piece',1,250,250,?,25000)",
           (now,))
db.execute("INSERT INTO order_pieces(id,short_id,order_id,order_item_id,garment_snapshot,service_snapshot,position,"
           "total,created_at) VALUES('e2e-piece',?,'e2e-order','e2e-line','Saree','Dry Clean',1,1,?)",
           (bill[2:] + '-1', now))
db.execute("INSERT INTO payments(id,order_id,amount,method,recorded_at,recorded_by,created_at,updated_at,"
           "origin_device_id,kind) VALUES('e2e-payment','e2e-order',100,'cash',?,?,?,?,'counter','advance')",
           (now, actor, now, now))
db.commit()
`;
  await run('python3', ['-c', script, database, billNumber, now]);
}

function todaysBillNumber() {
  const shop = new Date(Date.now() + 330 * 60_000).toISOString();
  return `${shop.slice(0, 4)}${shop.slice(5, 7)}${shop.slice(8, 10)}0001`;
}

test('the dashboard, the sales of today and the daily report saved as CSV', async () => {
  const home = await harness.freshHome();
  let driver = await harness.launch(home);
  await setUpAdministrator(driver, admin);
  await harness.close(driver);

  const billNumber = todaysBillNumber();
  await saveTodaysOrder(path.join(harness.databaseFolder(home), 'laundry.db'), billNumber);

  driver = await harness.launch(home);
  await signIn(driver, 'admin', admin);

  // New order opens first; the Dashboard is one press away.
  await press(driver, 'nav-dashboard');
  await waitForText(driver, 'today-orders-value', '1');
  await waitForText(driver, 'today-billed-value', '₹250.00');
  await waitForText(driver, 'today-collected-value', '₹100.00');
  await waitForText(driver, 'today-receivable-value', '₹150.00');
  await waitForText(driver, 'recent-order', billNumber);
  await driver.waitForElement(byTestId('dashboard-chart'));
  await harness.screenshot(driver, 'insights-dashboard');

  // A recent order opens the order detail, whose back button returns to the dashboard.
  await driver.click(await driver.findElement(`${byTestId('recent-order')} button`));
  await waitForText(driver, 'detail-number', `${billNumber.slice(0, 8)} ${billNumber.slice(8)}`);
  await press(driver, 'detail-back');
  await waitForText(driver, 'recent-order', billNumber);

  // Its orders figure opens Sales on today with the orders tab.
  await press(driver, 'today-orders');
  await waitForText(driver, 'sales-orders', '1');
  await waitForText(driver, 'sales-order-row', billNumber);
  await waitForText(driver, 'sales-showing', 'Showing 1 to 1 of 1');
  await waitForText(driver, 'sales-profit', '₹100.00');
  await press(driver, 'sales-tab-transactions');
  await waitForText(driver, 'sales-payment-row', '₹100.00');
  await harness.screenshot(driver, 'insights-sales');

  await press(driver, 'nav-daily-report');
  await waitForText(driver, 'daily-row', billNumber);
  await press(driver, 'daily-export');
  const target = path.join(home, 'saved-daily-report');
  // The name field holds the suggested name; it is cleared and a whole path typed instead, with a moment for
  // the dialog to settle before the keys and for its completion before the Return.
  const clear = Array.from({ length: 40 }, () => 'BackSpace');
  await harness.pressKeys('Save the daily report', 'pause:700', 'End', ...clear, `text:${target}.csv`, 'pause:500', 'Return');
  const outcome = await driver.waitFor(
    async () => {
      for (const id of ['alert-notice', 'alert-error']) {
        const found = await driver.findElements(byTestId(id));
        if (found.length > 0) return `${id}: ${await driver.text(found[0])}`;
      }
      return null;
    },
    { what: 'the outcome of the export' },
  );
  assert.equal(outcome, `alert-notice: Saved ${target}.csv.`);
  await harness.screenshot(driver, 'insights-daily-report-saved');

  const shopDate = `${billNumber.slice(0, 4)}-${billNumber.slice(4, 6)}-${billNumber.slice(6, 8)}`;
  assert.equal(
    await readFile(`${target}.csv`, 'utf8'),
    '\uFEFFShop date,Bill number,Billed today,Cash received,UPI received,Other received,Refunds,Net received\r\n' +
      `${shopDate},${billNumber},250.00,100.00,0.00,0.00,0.00,100.00\r\n` +
      `${shopDate},TOTAL,250.00,100.00,0.00,0.00,0.00,100.00\r\n`,
  );
  await harness.close(driver);
});
