// The Admin "Printers" tab through the real window, against a private CUPS scheduler: the installed
// printers are listed with their availability, and the bill and tag printers chosen among the available
// ones are saved. Screenshots go to test-artifacts/e2e.
import assert from 'node:assert/strict';
import { after, before, test } from 'node:test';

import { PrivateCupsd } from './cupsd.mjs';
import { Harness } from './harness.mjs';
import { byTestId, press, waitForText } from './page.mjs';

const admin = { name: 'Asha Patil', pin: '2468' };

let harness;
let cups;

before(async () => {
  cups = await PrivateCupsd.start(['Front', 'Tags', 'Stopped']);
  await cups.disable('Stopped');
  // The program and its CUPS clients inherit this process's environment.
  Object.assign(process.env, cups.env);
  harness = await Harness.start();
});

after(async () => {
  await harness?.stop();
  await cups?.stop();
});

async function waitForValue(driver, id, expected) {
  return driver.waitFor(
    async () => {
      const value = await driver.property(await driver.findElement(byTestId(id)), 'value');
      return value === expected ? value : null;
    },
    { what: `${id} to hold ${expected}` },
  );
}

async function choose(driver, id, printer) {
  for (const option of await driver.findElements(`${byTestId(id)} option`)) {
    if ((await driver.text(option)) === printer) return driver.click(option);
  }
  throw new Error(`${printer} is not offered in ${id}`);
}

test('the bill and tag printers are chosen among the available ones and saved', async () => {
  const home = await harness.freshHome();
  const driver = await harness.launch(home);
  await driver.waitForElement(byTestId('setup-form'));
  await driver.sendKeys(await driver.waitForElement(byTestId('setup-name')), admin.name);
  await driver.sendKeys(await driver.waitForElement(byTestId('setup-pin')), admin.pin);
  await driver.sendKeys(await driver.waitForElement(byTestId('setup-pin-again')), admin.pin);
  await press(driver, 'setup-submit');
  await waitForText(driver, 'topbar-account', `Admin · ${admin.name}`);

  await press(driver, 'nav-admin');
  await press(driver, 'admin-tab-printers');
  const rows = await driver.waitFor(
    async () => {
      const found = await driver.findElements(byTestId('printer'));
      return found.length === 3 ? found : null;
    },
    { what: 'three printers listed' },
  );
  const listed = {};
  for (const row of rows) listed[await driver.attribute(row, 'data-printer-id')] = await driver.text(row);
  assert.match(listed.Stopped, /Unavailable/);
  assert.match(listed.Front, /Available/);
  assert.doesNotMatch(listed.Front, /Unavailable/);
  const offered = await driver.findElements(`${byTestId('bill-printer')} option`);
  assert.equal(offered.length, 3, 'no choice, Front and Tags; not the stopped printer');

  await choose(driver, 'bill-printer', 'Front');
  await choose(driver, 'tag-printer', 'Tags');
  await waitForValue(driver, 'bill-printer', 'Front');
  await waitForValue(driver, 'tag-printer', 'Tags');
  await press(driver, 'printers-save');
  await waitForText(driver, 'alert-notice', 'Printer profiles saved.');
  await harness.screenshot(driver, 'printers-saved');
  await harness.close(driver);
});
