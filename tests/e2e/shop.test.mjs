// The Shop screens through the real window: an administrator adds a customer, records an expense, adds a
// stock item and a machine, and finds the customer and the expense again after the page reloads. At the
// window's usual sizes every list fits its box with a record's delete confirmation open under it. Screenshots
// go to test-artifacts/e2e.
import assert from 'node:assert/strict';
import { after, before, test } from 'node:test';

import { Harness } from './harness.mjs';
import { byTestId, kWindowSizes, press, setWindowSize, typeInto, waitForText } from './page.mjs';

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

// Whether the list's box holds its whole table, whether the section runs past the window's right edge, and
// whether the delete confirmation's button lies inside the window.
const kListLayout = `
  const box = document.querySelector('.records-scroll');
  const section = document.querySelector('main.section');
  const confirm = document.querySelector('[data-testid="delete-confirm-submit"]').getBoundingClientRect();
  return {
    listFits: box.scrollWidth <= box.clientWidth,
    sectionFits: section.scrollWidth <= section.clientWidth,
    confirmInWindow: confirm.left >= 0 && confirm.right <= window.innerWidth,
  };
`;

// Each Shop screen with its record, the way to open that record's delete confirmation, and the smallest
// window width at which its list fits without scrolling sideways in its box. The customer list shares the
// width with the chosen customer's details, so in the smallest window it scrolls sideways, names first.
const kScreens = [
  { section: 'customers', open: ['customer-row-name', 'customer-delete'], fitsFrom: 1280 },
  { section: 'expenses', open: ['expense-delete'], fitsFrom: 960 },
  { section: 'inventory', open: ['item-delete'], fitsFrom: 960 },
  { section: 'machines', open: ['machine-delete'], fitsFrom: 960 },
];

test('Shop records are added, found again after a reload, and their lists fit the window', async () => {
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
  await typeInto(driver, 'expense-description', 'Meter two, the bill for the whole month');
  await press(driver, 'expense-submit');
  await waitForText(driver, 'alert-notice', 'Expense recorded.');
  await harness.screenshot(driver, 'expense-recorded');

  await press(driver, 'nav-inventory');
  await typeInto(driver, 'item-name', 'Detergent powder');
  await typeInto(driver, 'item-unit', 'kg');
  await typeInto(driver, 'item-minimum', '5');
  await typeInto(driver, 'item-opening', '2');
  await press(driver, 'item-submit');
  await waitForText(driver, 'alert-notice', 'Item added.');
  await waitForText(driver, 'item-low', 'Low stock');

  await press(driver, 'nav-machines');
  await press(driver, 'machines-add');
  await typeInto(driver, 'machine-name', 'Washer 1');
  await typeInto(driver, 'machine-type', 'Front loader');
  await typeInto(driver, 'machine-capacity', '8 kg');
  await press(driver, 'machine-save');
  await waitForText(driver, 'alert-notice', 'Machine added.');

  for (const [width, height] of kWindowSizes) {
    await setWindowSize(driver, width, height);
    for (const { section, open, fitsFrom } of kScreens) {
      await press(driver, `nav-${section}`);
      for (const id of open) await press(driver, id);
      await driver.waitForElement(byTestId('delete-confirm'));
      const layout = await driver.execute(kListLayout);
      assert.deepEqual(
        layout,
        { listFits: width >= fitsFrom, sectionFits: true, confirmInWindow: true },
        `${section} at ${width} × ${height}`,
      );
      await harness.screenshot(driver, `${section}-${width}x${height}`);
      await press(driver, 'delete-keep');
    }
  }
  await setWindowSize(driver, ...kWindowSizes[0]);

  await driver.execute('location.reload();');
  await waitForText(driver, 'topbar-account', `Admin · ${admin.name}`);
  await press(driver, 'nav-customers');
  await waitForText(driver, 'customer-row-name', 'Meera Shah');
  await press(driver, 'customer-row-name');
  assert.equal(await waitForText(driver, 'customer-detail-notes', 'Prefers'), 'Prefers <b>starch</b>');
  await press(driver, 'nav-expenses');
  await waitForText(driver, 'expense-row-category', 'Electricity');
  assert.equal(await waitForText(driver, 'expense-row-amount', '₹'), '₹1,250.50');
  await harness.screenshot(driver, 'shop-after-reload');
  await harness.close(driver);
});
