// The page stays what the counter needs: the webview's own context menu cannot reload it (which would throw
// away a draft order), and a crashed web process gives the page back (the session lives in the program, so
// the reloaded page finds the same account signed in).
import assert from 'node:assert/strict';
import { readFile } from 'node:fs/promises';
import { after, before, describe, test } from 'node:test';

import { Harness, alive } from './harness.mjs';
import { byTestId } from './page.mjs';

const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

// The web processes that the program `pid` started.
async function webProcesses(harness, pid) {
  const found = [];
  for (const child of await harness.descendantsOf(pid)) {
    try {
      if ((await readFile(`/proc/${child}/comm`, 'utf8')).trim().startsWith('WebKitWebProces')) found.push(child);
    } catch {
      // Gone meanwhile.
    }
  }
  return found;
}

describe('the page', () => {
  let harness;
  let driver;

  before(async () => {
    harness = await Harness.start();
    driver = await harness.launch(await harness.freshHome());
    await driver.waitForElement(byTestId('setup-form'));
  });

  after(async () => {
    await harness?.stop();
  });

  test('opens no context menu of the webview ("Reload" would lose the draft)', async () => {
    await driver.execute('window.__stillTheSamePage = true;');
    assert.equal(await harness.popupCount(), 0);
    for (const opener of ['right-click', 'Menu']) {
      await harness.pressKeys('Wexlo', opener, 'pause:700');
      assert.equal(await harness.popupCount(), 0, `a menu opened on ${opener}`);
      // Were a menu open, Up would select its last entry, "Reload", and Return would take it.
      await harness.pressKeys('Wexlo', 'Up', 'Return', 'Escape');
    }
    await sleep(500);
    await driver.waitForElement(byTestId('setup-form'));
    assert.equal(await driver.execute('return window.__stillTheSamePage === true;'), true);
  });

  // WebDriver ends its session when the page crashes, so the reload is seen from outside: a new web process
  // serves the window, and it stays up.
  test('is loaded again when its web process crashes', async () => {
    const pid = await harness.programPid(driver);
    const crashed = await webProcesses(harness, pid);
    assert.ok(crashed.length > 0, 'the program has a web process');
    for (const webPid of crashed) process.kill(webPid, 'SIGKILL');

    const replaced = () =>
      webProcesses(harness, pid).then((now) => now.filter((webPid) => !crashed.includes(webPid)));
    await driver.waitFor(async () => (await replaced()).length > 0, {
      timeoutMs: 20000,
      what: 'a new web process for the reloaded page',
    });
    await sleep(1000);
    assert.ok((await replaced()).length > 0, 'the new web process stays up');
    assert.ok(alive(pid), 'the program is still running');
  });
});
