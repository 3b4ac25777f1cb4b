// The Shop screens through the real window: an administrator adds a customer and records an expense, and
// both are found again after the page reloads. Screenshots go to test-artifacts/e2e.
import assert from 'node:assert/strict';
import { after, before, test } from 'node:test';

import { Harness } from './harness.mjs';
import { byTestId, press, typeInto, waitForText } from './page.mjs';

const admin = { name: 'Asha Patil', pin: '2468' };

let harness;

before(async () => {
  harness = await Harness.start();
});

after(async () => {
  await harness?.stop();
});

async function setUpAdministrator(driver) {
  await driver.waitForElement(byTestId('setup-form'));
  await driver.sendKeys(await driver.waitForElement(byTestId('setup-name')), admin.name);
  await driver.sendKeys(await driver.waitForElement(byTestId('setup-pin')), admin.pin);
  await driver.sendKeys(await driver.waitForElement(byTestId('setup-pin-again')), admin.pin);
  await press(driver, 'setup-submit');
  await waitForText(driver, 'topbar-account', `Admin · ${admin.name}`);
}

test('a customer and an expense are found again after a reload', async () => {
  const home = await harness.freshHome();
  const driver = await harness.launch(home);
  await setUpAdministrator(driver);

  await press(driver, 'nav-customers');
  await press(driver, 'customers-add');
  await typeInto(driver, 'customer-name', 'Meera Shah');
  await typeInto(driver, 'customer-phone', '+91 98765 43210');
  await typeInto(driver, 'customer-notes', 'Prefers <b>starch</b>');
  await press(driver, 'customer-save');
  await waitForText(driver, 'alert-notice', 'Customer added.');
  await waitForText(driver, 'customer-detail-name', 'Meera Shah');
  await harness.screenshot(driver, 'customer-added');

  await press(driver, 'nav-expenses');
  await typeInto(driver, 'expense-category', 'Electricity');
  await typeInto(driver, 'expense-amount', '1250.50');
  await press(driver, 'expense-submit');
  await waitForText(driver, 'alert-notice', 'Expense recorded.');
  await harness.screenshot(driver, 'expense-recorded');

  await driver.execute('location.reload();');
  await waitForText(driver, 'topbar-account', `Admin · ${admin.name}`);
  await press(driver, 'nav-customers');
  await waitForText(driver, 'customer-row-name', 'Meera Shah');
  await press(driver, 'customer-row-name');
  assert.equal(await waitForText(driver, 'customer-detail-notes', 'Prefers'), 'Prefers <b>starch</b>');
  await press(driver, 'nav-expenses');
  await waitForText(driver, 'expense-row-category', 'Electricity');
  assert.equal(await waitForText(driver, 'expense-row-amount', '₹'), '₹1250.50');
  await harness.screenshot(driver, 'shop-after-reload');
  await harness.close(driver);
});
