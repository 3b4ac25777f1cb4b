// The counter's first steps through the real window: set-up, sign-in, locking, roles, and a second copy of the
// program on the same folder. Each screen is saved as a screenshot into test-artifacts/e2e.
import assert from 'node:assert/strict';
import { after, before, test } from 'node:test';

import { Harness } from './harness.mjs';
import { byTestId, press, typeInto, waitForText, signIn, setUpAdministrator } from './page.mjs';

const admin = { name: 'Asha Patil', pin: '2468' };
const staff = { name: 'Ravi Jadhav', pin: '1357' };

const adminOnlySections = ['dashboard', 'sales', 'admin', 'shop-settings', 'trash'];

let harness;

before(async () => {
  harness = await Harness.start();
});

after(async () => {
  await harness?.stop();
});

async function textOf(driver, id) {
  return driver.text(await driver.waitForElement(byTestId(id)));
}

// Waits until the element shows `expected` (or text matching it) and returns the text.
async function present(driver, id) {
  return (await driver.findElements(byTestId(id))).length > 0;
}

async function lock(driver) {
  await press(driver, 'lock-button');
  await driver.waitForElement(byTestId('signin-form'));
}

async function createStaff(driver) {
  await press(driver, 'nav-admin');
  await driver.waitForElement(byTestId('section-admin'));
  await press(driver, 'admin-tab-staff');
  await typeInto(driver, 'staff-create-name', staff.name);
  await typeInto(driver, 'staff-create-pin', staff.pin);
  await press(driver, 'staff-create-submit');
  await driver.waitFor(
    async () => {
      for (const row of await driver.findElements(byTestId('staff-name'))) {
        if ((await driver.text(row)) === staff.name) return true;
      }
      return false;
    },
    { what: `${staff.name} in the staff list` },
  );
}

test('the first start shows the set-up form', async () => {
  const driver = await harness.launch(await harness.freshHome());
  await driver.waitForElement(byTestId('setup-form'));
  const form = await textOf(driver, 'setup-form');
  assert.match(form, /Set up Wexlo/);
  assert.match(form, /Create the first named administrator account\./);
  await harness.screenshot(driver, 'first-start-set-up-form');
  await harness.close(driver);
});

test('set-up signs the administrator in', async () => {
  const driver = await harness.launch(await harness.freshHome());
  await setUpAdministrator(driver, admin);
  assert.equal(await present(driver, 'signin-form'), false);
  assert.equal(await present(driver, 'nav-admin'), true);
  await harness.screenshot(driver, 'administrator-signed-in-after-set-up');
  await harness.close(driver);
});

test('lock returns to the sign-in form, and the administrator signs in again', async () => {
  const driver = await harness.launch(await harness.freshHome());
  await setUpAdministrator(driver, admin);
  await lock(driver);
  assert.match(await textOf(driver, 'signin-form'), /Choose your name and enter your PIN\./);
  assert.equal(await present(driver, 'topbar'), false);
  await harness.screenshot(driver, 'locked-sign-in-form');
  await signIn(driver, 'admin', admin);
  await waitForText(driver, 'topbar-account', `Admin · ${admin.name}`);
  await harness.close(driver);
});

test("a wrong PIN shows the system's sentence and signs nobody in", async () => {
  const driver = await harness.launch(await harness.freshHome());
  await setUpAdministrator(driver, admin);
  await lock(driver);
  await signIn(driver, 'admin', admin, '9999');
  assert.equal(await waitForText(driver, 'alert-error', 'Incorrect name or PIN.'), 'Incorrect name or PIN.');
  assert.equal(await present(driver, 'topbar'), false);
  await harness.screenshot(driver, 'wrong-pin');
  await harness.close(driver);
});

test('a staff account sees no administrator sections', async () => {
  const driver = await harness.launch(await harness.freshHome());
  await setUpAdministrator(driver, admin);
  // The administrator has the section the staff member must not get.
  assert.equal(await present(driver, 'nav-admin'), true);
  await createStaff(driver);
  await lock(driver);
  await signIn(driver, 'staff', staff);
  await waitForText(driver, 'topbar-account', `Staff · ${staff.name}`);
  for (const section of adminOnlySections) {
    assert.equal(await present(driver, `nav-${section}`), false, `nav-${section} is hidden from staff`);
  }
  await harness.screenshot(driver, 'staff-signed-in');
  await harness.close(driver);
});

test('a second copy on the same folder shows that another instance uses the database', async () => {
  const home = await harness.freshHome();
  const first = await harness.launch(home);
  await first.waitForElement(byTestId('setup-form'));
  const second = await harness.launch(home);
  assert.equal(
    await waitForText(second, 'start-error', 'Another Wexlo instance is using this database.'),
    'Another Wexlo instance is using this database.',
  );
  await harness.screenshot(second, 'second-copy-refused');
  // The first copy keeps its database.
  await setUpAdministrator(first, admin);
  await harness.close(second);
  await harness.close(first);
});
