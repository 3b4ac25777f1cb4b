// Shop settings and the rate card through the real window: an administrator changes a price and the shop
// name, and both are still there after the program is closed and opened again. Screenshots go to
// test-artifacts/e2e.
import assert from 'node:assert/strict';
import { after, before, test } from 'node:test';

import { Harness } from './harness.mjs';
import { byTestId, press, waitForText, signIn } from './page.mjs';

const admin = { name: 'Asha Patil', pin: '2468' };

let harness;

before(async () => {
  harness = await Harness.start();
});

after(async () => {
  await harness?.stop();
});

const shirtIronPrice = '[data-garment-id="g-shirt"] [data-testid="rate-price"][data-service-id="svc-iron"]';

async function replaceText(driver, css, text) {
  const field = await driver.waitForElement(css);
  await driver.clear(field);
  await driver.sendKeys(field, text);
}

async function waitForValue(driver, css, expected) {
  return driver.waitFor(
    async () => {
      const value = await driver.property(await driver.findElement(css), 'value');
      return value === expected ? value : null;
    },
    { what: `${css} to hold ${expected}` },
  );
}

async function setUpAdministrator(driver) {
  await driver.waitForElement(byTestId('setup-form'));
  await driver.sendKeys(await driver.waitForElement(byTestId('setup-name')), admin.name);
  await driver.sendKeys(await driver.waitForElement(byTestId('setup-pin')), admin.pin);
  await driver.sendKeys(await driver.waitForElement(byTestId('setup-pin-again')), admin.pin);
  await press(driver, 'setup-submit');
  await waitForText(driver, 'topbar-account', `Admin · ${admin.name}`);
}

async function signInAdministrator(driver) {
  await signIn(driver, 'admin', admin);
  await waitForText(driver, 'topbar-account', `Admin · ${admin.name}`);
}

test('a price and a shop setting are saved and survive a restart', async () => {
  const home = await harness.freshHome();
  let driver = await harness.launch(home);
  await setUpAdministrator(driver);

  await press(driver, 'nav-admin');
  await waitForValue(driver, shirtIronPrice, '10');
  await replaceText(driver, shirtIronPrice, '12.50');
  await waitForText(driver, 'rate-card-pending', '1 change not saved');
  await harness.screenshot(driver, 'rate-card-edited');
  await press(driver, 'rate-card-save');
  await waitForText(driver, 'alert-notice', 'Rate card saved. New orders use it now.');
  await waitForText(driver, 'rate-card-pending', 'No changes');
  await harness.screenshot(driver, 'rate-card-saved');

  await press(driver, 'nav-shop-settings');
  await waitForValue(driver, byTestId('settings-shopName'), 'Wexlo');
  await replaceText(driver, byTestId('settings-shopName'), 'Clean Corner');
  await waitForText(driver, 'preview-shop-name', 'CLEAN CORNER');
  await press(driver, 'settings-save');
  await waitForText(driver, 'alert-notice', 'Shop and print settings saved. New orders use them.');
  await harness.screenshot(driver, 'shop-settings-saved');
  await harness.close(driver);

  driver = await harness.launch(home);
  await signInAdministrator(driver);
  await press(driver, 'nav-admin');
  assert.equal(await waitForValue(driver, shirtIronPrice, '12.50'), '12.50');
  await press(driver, 'nav-shop-settings');
  assert.equal(await waitForValue(driver, byTestId('settings-shopName'), 'Clean Corner'), 'Clean Corner');
  await harness.screenshot(driver, 'shop-settings-after-restart');
  await harness.close(driver);
});
