// The harness itself: it gives up on a WebDriver service that never becomes ready or that ends, and a run
// stopped by a signal leaves no process or temporary home behind.
import assert from 'node:assert/strict';
import { spawn } from 'node:child_process';
import { existsSync } from 'node:fs';
import { mkdtemp, rm, writeFile } from 'node:fs/promises';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { after, before, describe, test } from 'node:test';
import { fileURLToPath } from 'node:url';

import { alive, startDriver } from './harness.mjs';

const here = path.dirname(fileURLToPath(import.meta.url));

describe('the harness', () => {
  let folder;

  before(async () => {
    folder = await mkdtemp(path.join(tmpdir(), 'wexlo-harness-test-'));
  });

  after(async () => {
    await rm(folder, { recursive: true, force: true });
  });

  // Stand-ins for WebKitWebDriver: node scripts that take --port=N like it does.
  async function fakeDriver(name, body) {
    const file = path.join(folder, name);
    await writeFile(file, `#!/usr/bin/env node\n${body}\n`, { mode: 0o755 });
    return file;
  }

  test('gives up in time on a service that keeps answering that it is not ready', async () => {
    const busy = await fakeDriver(
      'busy-driver',
      `const port = Number(process.argv.find((a) => a.startsWith('--port=')).slice(7));
       require('node:http').createServer((request, response) => {
         response.setHeader('Content-Type', 'application/json');
         response.end(JSON.stringify({ value: { ready: false, message: 'already has a session' } }));
       }).listen(port, '127.0.0.1');`,
    );
    await assert.rejects(
      startDriver(process.env, { command: busy, readyTimeoutMs: 1500 }),
      /was not ready within 1500 ms: it answered that it is not ready \(already has a session\)/,
    );
  });

  test('fails at once when the service ends, without waiting for the deadline', async () => {
    const failing = await fakeDriver('failing-driver', `console.error('cannot bind'); process.exit(3);`);
    await assert.rejects(
      startDriver(process.env, { command: failing, readyTimeoutMs: 10 * 60 * 1000 }),
      /WebKitWebDriver ended \(status 3\) before it was ready\ncannot bind/,
    );
  });

  for (const signal of ['SIGTERM', 'SIGINT', 'SIGHUP']) {
    test(`stopped by ${signal}, a run removes its X server and its temporary homes`, async () => {
      // A test file that starts its world and then waits, as a hanging test would.
      const script = path.join(folder, `hanging-${signal}.mjs`);
      await writeFile(
        script,
        `import { Harness } from ${JSON.stringify(path.join(here, 'harness.mjs'))};
         const harness = await Harness.start();
         const home = await harness.freshHome();
         const xvfb = harness.processes[0].pid;
         console.log(JSON.stringify({ home, xvfb }));
         setInterval(() => {}, 1000);`,
      );
      const child = spawn(process.execPath, [script], { stdio: ['ignore', 'pipe', 'inherit'] });
      const started = await new Promise((resolve, reject) => {
        let text = '';
        child.stdout.setEncoding('utf8');
        child.stdout.on('data', (chunk) => {
          text += chunk;
          if (text.includes('\n')) resolve(JSON.parse(text));
        });
        child.on('exit', (code) => reject(new Error(`the run ended early (${code})`)));
      });
      assert.ok(alive(started.xvfb));
      assert.ok(existsSync(started.home));
      const ended = new Promise((resolve) => child.on('exit', (code, endedBy) => resolve({ code, endedBy })));
      child.kill(signal);
      const { code } = await ended;
      assert.notEqual(code, 0);
      assert.equal(existsSync(started.home), false, 'the temporary home is removed');
      // Killed before the run ended; once orphaned it is reaped by the system a moment later.
      const deadline = Date.now() + 5000;
      while (alive(started.xvfb) && Date.now() < deadline) await new Promise((resolve) => setTimeout(resolve, 50));
      assert.equal(alive(started.xvfb), false, 'Xvfb is stopped');
    });
  }
});
