// Closing the window: commands already sent all finish and land before the program ends, and it ends with
// status 0, however many are still running.
import assert from 'node:assert/strict';
import { readFile, writeFile } from 'node:fs/promises';
import path from 'node:path';
import { after, before, describe, test } from 'node:test';

import { Harness, wexloBinary } from './harness.mjs';

async function post(driver, request) {
  const reply = await driver.executeAsync(
    `const done = arguments[arguments.length - 1];
     window.webkit.messageHandlers.wexlo.postMessage(arguments[0]).then(done, (e) => done({ rejected: String(e) }));`,
    [request],
    30000,
  );
  assert.equal(typeof reply, 'string', `the reply is JSON text: ${JSON.stringify(reply)}`);
  return JSON.parse(reply);
}

const command = (name, args = {}) => ({ type: 'command', name, args });

// A wrapper that starts the program and writes its exit status (or the signal that ended it) to a file,
// since the program is WebKitWebDriver's child, not ours.
async function statusRecordingBinary(home) {
  const statusFile = path.join(home, 'exit-status');
  const wrapper = path.join(home, 'wexlo-recording-status');
  const script = [
    '#!/bin/sh',
    `"${wexloBinary}" "$@"`,
    `echo $? > "${statusFile}.tmp"`,
    `mv "${statusFile}.tmp" "${statusFile}"`,
  ].join('\n');
  await writeFile(wrapper, `${script}\n`, { mode: 0o755 });
  return { wrapper, statusFile };
}

function exitStatus(driver, statusFile) {
  return driver.waitFor(() => readFile(statusFile, 'utf8').catch(() => undefined), {
    timeoutMs: 60000,
    what: 'the program to end',
  });
}

describe('closing the window', () => {
  let harness;

  before(async () => {
    harness = await Harness.start();
  });

  after(async () => {
    await harness?.stop();
  });

  test('lets every command in flight land and ends with status 0', async () => {
    const home = await harness.freshHome();
    const { wrapper, statusFile } = await statusRecordingBinary(home);
    let driver = await harness.launch(home, { binary: wrapper });
    await driver.waitForElement('[data-testid="setup-form"]');
    const admin = await post(
      driver,
      command('counter_setup_admin', { input: { fullName: 'Asha Admin', pin: '1357' } }),
    );
    assert.ok(admin.ok, JSON.stringify(admin));

    // A hundred staff creations sent at once (each hashes a PIN, so most are still running), then the window
    // closes at once.
    const count = 100;
    await driver.execute(
      `for (let i = 0; i < arguments[0]; i += 1) {
         window.webkit.messageHandlers.wexlo.postMessage(
           { type: 'command', name: 'counter_create_staff', args: { input: { fullName: 'Staff ' + i, pin: '2468' } } });
       }`,
      [count],
    );
    await driver.deleteSession();
    assert.equal((await exitStatus(driver, statusFile)).trim(), '0');
    await harness.close(driver);

    // Everything sent before the close was kept.
    driver = await harness.launch(home);
    await driver.waitForElement('[data-testid="signin-form"]');
    const login = await post(driver, command('counter_login', { userId: admin.ok.id, pin: '1357' }));
    assert.ok(login.ok, JSON.stringify(login));
    const staff = await post(driver, command('counter_list_staff'));
    assert.ok(staff.ok, JSON.stringify(staff));
    assert.equal(staff.ok.filter((account) => account.role === 'staff').length, count);
    await harness.close(driver);
  });

  test('right after it opened, while set-up may still run, also ends with status 0', async () => {
    const home = await harness.freshHome();
    const { wrapper, statusFile } = await statusRecordingBinary(home);
    const driver = await harness.launch(home, { binary: wrapper });
    await driver.deleteSession();
    assert.equal((await exitStatus(driver, statusFile)).trim(), '0');
    await harness.close(driver);
  });
});
