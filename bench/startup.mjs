#!/usr/bin/env node
// Start-up of the desktop program under Xvfb: from the start of the `wexlo` process to the first answered
// counter_bootstrap and to the first painted sign-in form, and the resident memory of the process once it is up.
// Goal: the sign-in form paints within half a second of the start.
//
// Beside it, measured the same way in the same run (the runs alternate), the baseline: a bare WebKitGTK window
// loading a one-element page from the same kind of custom scheme (bench/bare_webview.cpp). Goal: the program's
// sign-in form paints within 1.3 times the bare page's paint.
//
// Usage: node bench/startup.mjs [runs]        (WEXLO_BINARY names the program; default build/src/app/wexlo;
//                                              WEXLO_BARE_WEBVIEW the baseline; default build/bench/bare_webview)
//
// The program runs under WebDriver (--automation), which is how the page can be watched from outside. The
// bootstrap answer is taken as the moment the page puts the form in place of "Opening local counter…" (it does so
// in the same task that receives the answer); the paint as the end of the first frame after that.
import { readFile } from 'node:fs/promises';
import path from 'node:path';

import { Harness, repoRoot } from '../tests/e2e/harness.mjs';

const bareBinary = process.env.WEXLO_BARE_WEBVIEW
  ? path.resolve(process.env.WEXLO_BARE_WEBVIEW)
  : path.join(repoRoot, 'build', 'bench', 'bare_webview');

const runs = Number(process.argv[2] ?? 7);
const kClockTicksPerSecond = 100; // USER_HZ on Linux

async function procFields(pid) {
  const stat = await readFile(`/proc/${pid}/stat`, 'utf8');
  return stat.slice(stat.lastIndexOf(')') + 2).split(' ');
}

// The process's start as epoch milliseconds, from its start time in clock ticks since boot.
async function processStartMs(pid) {
  const [uptimeText] = (await readFile('/proc/uptime', 'utf8')).split(' ');
  const bootMs = Date.now() - Number(uptimeText) * 1000;
  const startTicks = Number((await procFields(pid))[19]);
  return bootMs + (startTicks * 1000) / kClockTicksPerSecond;
}

async function findProgram(driverProcessPid, command = 'wexlo') {
  const { readdir } = await import('node:fs/promises');
  for (let attempt = 0; attempt < 200; attempt++) {
    for (const name of await readdir('/proc')) {
      if (!/^\d+$/.test(name)) continue;
      try {
        const comm = (await readFile(`/proc/${name}/comm`, 'utf8')).trim();
        const fields = await procFields(name);
        if (comm === command.slice(0, 15) && Number(fields[1]) === driverProcessPid) return Number(name);
      } catch {
        // Gone meanwhile.
      }
    }
    await new Promise((resolve) => setTimeout(resolve, 10));
  }
  throw new Error(`The ${command} process was not found.`);
}

async function residentKb(pid) {
  const status = await readFile(`/proc/${pid}/status`, 'utf8');
  return Number(/VmRSS:\s+(\d+) kB/.exec(status)[1]);
}

// What the process holds for itself alone; most of VmRSS is shared libraries (WebKit, and under Xvfb the
// software GL renderer with LLVM).
async function privateKb(pid) {
  const rollup = await readFile(`/proc/${pid}/smaps_rollup`, 'utf8');
  const field = (name) => Number(new RegExp(`${name}:\\s+(\\d+) kB`).exec(rollup)[1]);
  return field('Private_Clean') + field('Private_Dirty');
}

// Watches the page from as early as the session allows: when the form appears and when the frame after it ends.
const watchScript = `
  const done = arguments[arguments.length - 1];
  const selector = arguments[0];
  const clock = () => performance.timeOrigin + performance.now();
  const finish = (insertedAt, seenLate) =>
    requestAnimationFrame(() => setTimeout(() => done({ insertedAt, paintedAt: clock(), seenLate,
      timeOrigin: performance.timeOrigin }), 0));
  if (document.querySelector(selector)) {
    finish(clock(), true);
  } else {
    const observer = new MutationObserver(() => {
      if (document.querySelector(selector)) { observer.disconnect(); finish(clock(), false); }
    });
    observer.observe(document, { childList: true, subtree: true });
  }`;

function median(values) {
  const sorted = [...values].sort((a, b) => a - b);
  return sorted[Math.floor(sorted.length / 2)];
}

async function measure(harness, home, selector, binary) {
  const driver = await harness.launch(home, binary ? { binary } : {});
  const driverProcess = harness.drivers.get(driver);
  const pid = await findProgram(driverProcess.pid, binary ? path.basename(binary) : 'wexlo');
  const startedAt = await processStartMs(pid);
  const seen = await driver.executeAsync(watchScript, [selector], 30000);
  // Settled: the page is up and idle.
  await new Promise((resolve) => setTimeout(resolve, 500));
  const rss = await residentKb(pid);
  const own = await privateKb(pid);
  return { driver, result: {
    bootstrapMs: seen.insertedAt - startedAt,
    paintedMs: seen.paintedAt - startedAt,
    navigationMs: seen.timeOrigin - startedAt,
    seenLate: seen.seenLate,
    rssKb: rss,
    privateKb: own,
  } };
}

const harness = await Harness.start();
try {
  const home = await harness.freshHome();

  const first = await measure(harness, home, '[data-testid="setup-form"]');
  console.log(`first start (new database) to the set-up form: ${first.result.paintedMs.toFixed(0)} ms`);
  const setUp = await first.driver.executeAsync(
    `const done = arguments[arguments.length - 1];
     window.webkit.messageHandlers.wexlo.postMessage({ type: 'command', name: 'counter_setup_admin',
       args: { input: { fullName: 'Bench Admin', pin: '2468' } } }).then(done);`,
  );
  if (!JSON.parse(setUp).ok) throw new Error(`Set-up failed: ${setUp}`);
  await harness.close(first.driver);

  const results = [];
  const bare = [];
  for (let run = 0; run < runs; run++) {
    const { driver, result } = await measure(harness, home, '[data-testid="signin-form"]');
    results.push(result);
    await harness.close(driver);
    const baseline = await measure(harness, await harness.freshHome(), '[data-testid="bare-page"]', bareBinary);
    bare.push(baseline.result);
    await harness.close(baseline.driver);
  }
  console.log('run  navigation  bootstrap answered  sign-in form painted  VmRSS      private');
  results.forEach((r, i) =>
    console.log(
      `${String(i + 1).padStart(3)}  ${r.navigationMs.toFixed(0).padStart(7)} ms  ${r.bootstrapMs
        .toFixed(0)
        .padStart(14)} ms${r.seenLate ? '*' : ' '}  ${r.paintedMs.toFixed(0).padStart(15)} ms  ${(
        r.rssKb / 1024
      ).toFixed(1)} MiB  ${(r.privateKb / 1024).toFixed(1)} MiB`,
    ),
  );
  const painted = median(results.map((r) => r.paintedMs));
  console.log(
    `median: bootstrap answered ${median(results.map((r) => r.bootstrapMs)).toFixed(0)} ms, sign-in form painted ` +
      `${painted.toFixed(0)} ms (goal 500 ms), VmRSS ${(median(results.map((r) => r.rssKb)) / 1024).toFixed(1)} MiB (private ` +
      `${(median(results.map((r) => r.privateKb)) / 1024).toFixed(1)} MiB)`,
  );
  const barePainted = median(bare.map((r) => r.paintedMs));
  console.log(
    `bare WebKitGTK page painted (median of ${bare.length}): ${barePainted.toFixed(0)} ms, VmRSS ` +
      `${(median(bare.map((r) => r.rssKb)) / 1024).toFixed(1)} MiB; the program's sign-in form takes ` +
      `${(painted / barePainted).toFixed(2)}x the bare page (goal: at most 1.3x)`,
  );
  if (results.some((r) => r.seenLate) || bare.some((r) => r.seenLate)) {
    console.log('* the form was already there when the page could first be watched: the figure is an upper bound');
  }
} finally {
  await harness.stop();
}
