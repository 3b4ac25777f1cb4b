// Backups through the real window: back up now and see the status, stage a restore through the open-file and
// warning dialogs and see the banner, then start again and find the data of the backup.
import assert from 'node:assert/strict';
import { readdir } from 'node:fs/promises';
import path from 'node:path';
import { after, before, test } from 'node:test';

import { Harness } from './harness.mjs';
import { byTestId, press, typeInto, waitForText, setUpAdministrator, signIn } from './page.mjs';

const admin = { name: 'Asha Patil', pin: '2468' };
const staffName = 'Ravi Jadhav';

let harness;

before(async () => {
  harness = await Harness.start();
});

after(async () => {
  await harness?.stop();
});

async function staffNames(driver) {
  await press(driver, 'admin-tab-staff');
  await driver.waitForElement(byTestId('staff-list'));
  await driver.waitFor(async () => (await driver.findElements(byTestId('staff-empty'))).length > 0 ||
    (await driver.findElements(byTestId('staff-name'))).length > 0, { what: 'the staff list' });
  const names = [];
  for (const element of await driver.findElements(byTestId('staff-name'))) names.push(await driver.text(element));
  return names;
}

test('a backup taken now is staged as a restore and brings its data back at the next start', async () => {
  const home = await harness.freshHome();
  let driver = await harness.launch(home);
  await setUpAdministrator(driver, admin);

  await press(driver, 'nav-admin');
  await press(driver, 'admin-tab-backups');
  const backups = path.join(harness.databaseFolder(home), 'backups');
  await waitForText(driver, 'backup-folder', backups);
  await press(driver, 'backup-now');
  await waitForText(driver, 'alert-notice', 'Backup saved.');
  assert.equal((await driver.findElements(byTestId('backup-warning'))).length, 0);
  await harness.screenshot(driver, 'backups-after-back-up-now');

  // The newest backup holds the administrator alone; a staff member is added after it.
  const names = (await readdir(backups)).filter((name) => name.startsWith('laundry-') && name.endsWith('.db'));
  const chosen = path.join(backups, names.sort().at(-1));
  await press(driver, 'admin-tab-staff');
  await typeInto(driver, 'staff-create-name', staffName);
  await typeInto(driver, 'staff-create-pin', '1357');
  await press(driver, 'staff-create-submit');
  await waitForText(driver, 'staff-list', staffName);

  await press(driver, 'admin-tab-backups');
  // The tab's settings arrive after it is drawn and push the buttons down; press only once they are there,
  // or the click lands where the button was.
  await waitForText(driver, 'backup-folder', backups);
  await press(driver, 'backup-restore');
  await harness.choosePath('Choose a Wexlo backup', chosen);
  await harness.pressKeys('Restore backup', 'Left', 'Return');
  await waitForText(driver, 'alert-notice', 'Restore staged. Close and reopen the app to apply it.');
  await driver.waitForElement(byTestId('restore-banner'));
  await harness.screenshot(driver, 'backups-restore-staged');
  await harness.close(driver);

  driver = await harness.launch(home);
  await signIn(driver, 'admin', admin);
  await waitForText(driver, 'topbar-account', admin.name);
  assert.equal((await driver.findElements(byTestId('restore-banner'))).length, 0);
  await press(driver, 'nav-admin');
  assert.deepEqual(await staffNames(driver), []);
  await harness.screenshot(driver, 'backups-restored-data');
  await harness.close(driver);
});
