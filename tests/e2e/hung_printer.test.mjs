// A print system that never answers: the window is closed while the bill's `lp` hangs, and the program still
// ends within seconds with status 0, kills that `lp` on its way out, and the next start opens the same
// database at once, with the bill marked uncertain and the tag strip still waiting to be printed.
import assert from 'node:assert/strict';
import { mkdir, readFile, writeFile } from 'node:fs/promises';
import path from 'node:path';
import { after, before, test } from 'node:test';

import { Harness, wexloBinary } from './harness.mjs';
import { byTestId, command, press, setUpAdministrator, signIn, typeInto, waitForText } from './page.mjs';

const admin = { name: 'Asha Patil', pin: '2468' };

let harness;

before(async () => {
  harness = await Harness.start();
});

after(async () => {
  await harness?.stop();
});

async function script(file, lines) {
  await writeFile(file, `${['#!/bin/sh', ...lines].join('\n')}\n`, { mode: 0o755 });
}

// CUPS clients on the program's search path: an `lpstat` that lists Front and Tags as idle, and an `lp` that
// takes the PDF, writes its process id and then never ends (as against a frozen scheduler). The program is
// started through a wrapper that puts them first and writes the program's exit status, since the program is
// WebKitWebDriver's child, not ours.
async function hungPrintSystem(home) {
  const bin = path.join(home, 'bin');
  await mkdir(bin);
  const lpPid = path.join(home, 'lp-pid');
  await script(path.join(bin, 'lpstat'), [
    "echo 'printer Front is idle.  enabled since Sat 26 Dec 2026 10:00:00 AM IST'",
    "echo 'printer Tags is idle.  enabled since Sat 26 Dec 2026 10:00:00 AM IST'",
  ]);
  await script(path.join(bin, 'lp'), ['cat > /dev/null', `echo $$ > "${lpPid}"`, 'exec sleep 3600']);
  const statusFile = path.join(home, 'exit-status');
  const wrapper = path.join(home, 'wexlo-with-hung-lp');
  await script(wrapper, [
    `PATH="${bin}:$PATH" "${wexloBinary}" "$@"`,
    `echo $? > "${statusFile}.tmp"`,
    `mv "${statusFile}.tmp" "${statusFile}"`,
  ]);
  return { wrapper, statusFile, lpPid };
}

function running(pid) {
  try {
    process.kill(pid, 0);
    return true;
  } catch {
    return false;
  }
}

test('closing the window while lp hangs ends the program and its lp, and the next start opens', async () => {
  const home = await harness.freshHome();
  const { wrapper, statusFile, lpPid } = await hungPrintSystem(home);
  let driver = await harness.launch(home, { binary: wrapper });
  let pid;
  try {
    await setUpAdministrator(driver, admin);
    await command(driver, 'counter_set_printer_profiles', {
      profiles: { billPrinterId: 'Front', tagPrinterId: 'Tags' },
    });

    // Save & Print an order of two washed shirts: the bill goes to the hung lp first.
    await driver.waitForElement(byTestId('section-new-order'));
    await typeInto(driver, 'customer-name', 'Meera Shah');
    await typeInto(driver, 'customer-phone', '98765 43210');
    await press(driver, 'add-g-shirt-svc-wash');
    await press(driver, 'add-g-shirt-svc-wash');
    await waitForText(driver, 'quote-total', '₹');
    await waitForText(driver, 'save-order', 'Save & Print');
    await press(driver, 'save-order');
    pid = Number(
      await driver.waitFor(async () => (await readFile(lpPid, 'utf8').catch(() => '')).trim() || null, {
        what: 'the bill to reach lp',
      }),
    );
    await harness.screenshot(driver, 'hung-printer-submitting');

    // The bill's own deadline is two minutes away: closing must not wait for it, nor for the lp.
    await driver.deleteSession();
    const status = await driver.waitFor(() => readFile(statusFile, 'utf8').catch(() => undefined), {
      timeoutMs: 30000,
      what: 'the program to end',
    });
    assert.equal(status.trim(), '0');
    assert.equal(running(pid), false, 'the hung lp was ended with the program');
  } finally {
    await harness.close(driver);
    if (pid && running(pid)) process.kill(pid, 'SIGKILL');
  }

  // The next start opens the same database: the sign-in form, not the other-instance refusal.
  driver = await harness.launch(home);
  await signIn(driver, 'admin', admin);
  await waitForText(driver, 'topbar-account', admin.name);
  const jobs = await command(driver, 'counter_list_print_jobs', {});
  const byKind = Object.fromEntries(jobs.map((job) => [job.kind, job]));
  assert.equal(byKind.bill.state, 'uncertain');
  assert.match(byKind.bill.lastError, /Wexlo was closed while the print system was taking this job\./);
  assert.equal(byKind.tags.state, 'pending');
  await harness.screenshot(driver, 'hung-printer-reopened');
  await harness.close(driver);
});
