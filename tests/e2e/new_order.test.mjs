// Taking an order in the real window: the cashier types a customer, taps garments on the rate card, waits for
// the quote and presses save twice in a row; exactly one order is stored, with its bill and tag jobs.
// Screenshots go to test-artifacts/e2e.
import assert from 'node:assert/strict';
import { after, before, test } from 'node:test';

import { Harness } from './harness.mjs';
import { byTestId, command, press, waitForText } from './page.mjs';

const admin = { name: 'Asha Patil', pin: '2468' };

let harness;

before(async () => {
  harness = await Harness.start();
});

after(async () => {
  await harness?.stop();
});

test('an order saved with two presses of the button is stored once', async () => {
  const home = await harness.freshHome();
  const driver = await harness.launch(home);
  await driver.waitForElement(byTestId('setup-form'));
  await driver.sendKeys(await driver.waitForElement(byTestId('setup-name')), admin.name);
  await driver.sendKeys(await driver.waitForElement(byTestId('setup-pin')), admin.pin);
  await driver.sendKeys(await driver.waitForElement(byTestId('setup-pin-again')), admin.pin);
  await press(driver, 'setup-submit');
  await waitForText(driver, 'topbar-account', `Admin · ${admin.name}`);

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
  const notice = await waitForText(
    driver,
    'alert-error',
    'is saved, but print dispatch failed: Configure both bill and tag printers in Admin settings.',
  );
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
