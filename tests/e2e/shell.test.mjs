// The desktop shell under a real window: the window itself, the embedded assets and their content security
// policy, the message channel's replies, the native dialogs, and the program's refusals.
import assert from 'node:assert/strict';
import { spawn } from 'node:child_process';
import { writeFile } from 'node:fs/promises';
import path from 'node:path';
import { after, before, describe, test } from 'node:test';

import { Harness, alive, wexloBinary } from './harness.mjs';

// Posts one request over the channel and waits for the reply text, parsed.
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

// Starts a request whose reply comes later (a dialog is open meanwhile); `reply` waits for it.
async function postLater(driver, request) {
  await driver.execute(
    `window.__wexloReply = undefined;
     window.webkit.messageHandlers.wexlo.postMessage(arguments[0]).then((r) => { window.__wexloReply = r; });`,
    [request],
  );
  return {
    reply: async () =>
      JSON.parse(await driver.waitFor(() => driver.execute('return window.__wexloReply'), { what: 'the reply' })),
  };
}

const restoreWarning = {
  type: 'dialog.message',
  title: 'Restore backup',
  message: 'This backup will replace the current data the next time Wexlo opens.',
  kind: 'warning',
  buttons: ['Stage restore', 'Cancel'],
};

const chooseBackup = {
  type: 'dialog.open',
  title: 'Choose a Wexlo backup',
  multiple: false,
  directory: false,
  filters: [{ name: 'SQLite database', extensions: ['db'] }],
};

describe('the window', () => {
  let harness;
  let driver;
  let home;

  before(async () => {
    harness = await Harness.start();
    home = await harness.freshHome();
    driver = await harness.launch(home);
    await driver.waitForElement('[data-testid="setup-form"]');
  });

  after(async () => {
    await harness?.stop();
  });

  test('is titled Wexlo, shows the embedded page and opens at 1280 × 820', async () => {
    assert.equal(await driver.title(), 'Wexlo');
    assert.equal(await driver.url(), 'app://localhost/index.html');
    const rect = await driver.windowRect();
    assert.equal(rect.width, 1280);
    assert.equal(rect.height, 820);
    const viewport = await driver.execute('return [window.innerWidth, window.innerHeight]');
    assert.deepEqual(viewport, [1280, 820]);
  });

  test('cannot be made smaller than 960 × 640', async () => {
    await driver.request('POST', driver.session('/window/rect'), { width: 600, height: 400 });
    const viewport = await driver.waitFor(
      async () => {
        const size = await driver.execute('return [window.innerWidth, window.innerHeight]');
        return size[0] !== 1280 ? size : null;
      },
      { what: 'the window to be resized' },
    );
    assert.deepEqual(viewport, [960, 640]);
    await driver.request('POST', driver.session('/window/rect'), { width: 1280, height: 820 });
  });

  test('serves each asset with its type and the content security policy', async () => {
    const answers = await driver.executeAsync(
      `const done = arguments[arguments.length - 1];
       (async () => {
         const paths = ['/index.html', '/no/such/file.js', '/',
           document.querySelector('script[type=module]').getAttribute('src'),
           document.querySelector('link[rel=stylesheet]').getAttribute('href'),
           '/garments/saree-transparent.png'];
         const out = [];
         for (const p of paths) {
           const response = await fetch(p);
           const body = new Uint8Array(await response.arrayBuffer());
           out.push({ path: p, status: response.status, type: response.headers.get('content-type'),
                      csp: response.headers.get('content-security-policy'), head: Array.from(body.slice(0, 8)) });
         }
         return out;
       })().then(done, (e) => done(String(e)));`,
    );
    const byPath = Object.fromEntries(answers.map((answer) => [answer.path, answer]));
    const csp =
      "default-src 'self'; connect-src 'self'; img-src 'self' blob: data:; style-src 'self' 'unsafe-inline'; " +
      "script-src 'self'; font-src 'self' data:; object-src 'none'; base-uri 'self'; frame-src 'none'";
    for (const answer of answers) assert.equal(answer.csp, csp, answer.path);
    assert.equal(byPath['/index.html'].status, 200);
    assert.equal(byPath['/index.html'].type, 'text/html; charset=utf-8');
    const [script, style] = answers.slice(3, 5);
    assert.equal(script.status, 200);
    assert.equal(script.type, 'text/javascript');
    assert.equal(style.status, 200);
    assert.equal(style.type, 'text/css');
    const picture = byPath['/garments/saree-transparent.png'];
    assert.equal(picture.status, 200);
    assert.equal(picture.type, 'image/png');
    // Served decompressed: the bytes start with the PNG signature.
    assert.deepEqual(picture.head, [0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a]);
    for (const missing of ['/no/such/file.js', '/']) {
      assert.equal(byPath[missing].status, 404, missing);
      assert.equal(byPath[missing].type, 'text/plain; charset=utf-8', missing);
    }
  });

  test('enforces the content security policy', async () => {
    const outcome = await driver.executeAsync(
      `const done = arguments[arguments.length - 1];
       const violations = [];
       document.addEventListener('securitypolicyviolation', (e) => violations.push(e.effectiveDirective));
       const inline = document.createElement('script');
       inline.textContent = 'window.__inlineRan = true;';
       document.head.appendChild(inline);
       const remote = new Image();
       remote.src = 'http://127.0.0.1:9/x.png';
       const frame = document.createElement('iframe');
       frame.src = 'app://localhost/index.html';
       document.body.appendChild(frame);
       setTimeout(() => { frame.remove(); done({ inlineRan: window.__inlineRan === true, violations }); }, 500);`,
    );
    assert.equal(outcome.inlineRan, false);
    for (const directive of ['script-src-elem', 'img-src', 'frame-src']) {
      assert.ok(
        outcome.violations.some((seen) => seen.startsWith(directive.split('-elem')[0])),
        `${directive} refused: ${outcome.violations}`,
      );
    }
  });

  test('keeps the page: other assets of its origin and other addresses never replace it', async () => {
    for (const target of ['/garments/saree-transparent.png', '/', 'http://127.0.0.1:9/']) {
      await driver.execute('window.__stillHere = true; location.href = arguments[0];', [target]);
      // A refused navigation leaves the same document, with its state, in the window.
      await driver.executeAsync('const done = arguments[arguments.length - 1]; setTimeout(done, 500);');
      assert.equal(await driver.url(), 'app://localhost/index.html', target);
      assert.equal(await driver.execute('return window.__stillHere === true'), true, target);
    }
  });

  test('has a Devanagari font that shapes Marathi', async () => {
    // With a shaping font the vowel sign joins its consonant and adds no width; drawn as missing glyphs it would
    // add a box of its own. No font is fetched over the network.
    const widths = await driver.execute(
      `const context = document.createElement('canvas').getContext('2d');
       context.font = '32px sans-serif';
       return [context.measureText('\\u0927').width, context.measureText('\\u0927\\u0941').width,
               document.fonts.size];`,
    );
    assert.ok(widths[0] > 0);
    assert.equal(widths[1], widths[0], `ध ${widths[0]} and धु ${widths[1]}`);
    assert.equal(widths[2], 0);
  });

  test('answers a command that does not exist, or a malformed request, with a sentence', async () => {
    assert.deepEqual(await post(driver, { type: 'command', name: 'counter_no_such_command', args: {} }), {
      error: 'Unknown command "counter_no_such_command".',
    });
    // Names are exact: a difference in case is another name.
    assert.deepEqual(await post(driver, { type: 'command', name: 'Counter_Lock', args: {} }), {
      error: 'Unknown command "Counter_Lock".',
    });
    assert.deepEqual(await post(driver, { type: 'command', name: 'counter_lock', args: [1] }), {
      error: 'The arguments of counter_lock must be a JSON object.',
    });
    assert.deepEqual(await post(driver, { type: 'command', args: {} }), {
      error: 'The command request has no name.',
    });
    assert.deepEqual(await post(driver, { name: 'counter_lock' }), { error: 'The request has no type.' });
    assert.deepEqual(await post(driver, 'counter_lock'), { error: 'The request has no type.' });
    assert.deepEqual(await post(driver, { type: 'dialog.save' }), { error: 'Unknown request type "dialog.save".' });
    const bad = await post(driver, { type: 'dialog.open', filters: [{ name: 'All', extensions: ['*'] }] });
    assert.equal(typeof bad.error, 'string');
  });

  test('answers counter_lock with null, also with the arguments left out', async () => {
    assert.deepEqual(await post(driver, { type: 'command', name: 'counter_lock', args: {} }), { ok: null });
    assert.deepEqual(await post(driver, { type: 'command', name: 'counter_lock' }), { ok: null });
  });

  test('answers a command with the result, keeping its keys and numbers', async () => {
    const reply = await post(driver, { type: 'command', name: 'counter_bootstrap', args: {} });
    assert.ok('ok' in reply, JSON.stringify(reply));
    assert.deepEqual(Object.keys(reply.ok), [
      'setupRequired',
      'authenticated',
      'account',
      'accounts',
      'warning',
      'restorePending',
    ]);
    assert.equal(reply.ok.setupRequired, true);
  });

  test('the warning dialog answers with the button pressed, or null when closed', async () => {
    let pending = await postLater(driver, restoreWarning);
    // While the dialog is open the page is still served.
    assert.deepEqual(await post(driver, { type: 'command', name: 'counter_lock', args: {} }), { ok: null });
    await harness.pressKeys('Restore backup', 'Escape');
    assert.deepEqual(await pending.reply(), { ok: null });

    // Return alone backs out of a warning; confirming takes a deliberate move to "Stage restore".
    pending = await postLater(driver, restoreWarning);
    await harness.pressKeys('Restore backup', 'Return');
    assert.deepEqual(await pending.reply(), { ok: 'Cancel' });

    pending = await postLater(driver, restoreWarning);
    await harness.pressKeys('Restore backup', 'Left', 'Return');
    assert.deepEqual(await pending.reply(), { ok: 'Stage restore' });
  });

  test('the open-file dialog answers with the chosen path, or null when cancelled', async () => {
    const backup = path.join(home, 'Backup 2026-12-21.db');
    await writeFile(backup, 'not really a database');

    let pending = await postLater(driver, chooseBackup);
    await harness.choosePath('Choose a Wexlo backup', backup);
    assert.deepEqual(await pending.reply(), { ok: backup });

    pending = await postLater(driver, chooseBackup);
    await harness.pressKeys('Choose a Wexlo backup', 'Escape');
    assert.deepEqual(await pending.reply(), { ok: null });
  });
});

describe('the program', () => {
  let harness;

  before(async () => {
    harness = await Harness.start();
  });

  after(async () => {
    await harness?.stop();
  });

  test('ends when the automation session closes its window', async () => {
    const driver = await harness.launch(await harness.freshHome());
    const pid = await harness.programPid(driver);
    await driver.deleteSession();
    await driver.waitFor(() => !alive(pid), { timeoutMs: 10000, what: 'the program to end' });
    await harness.close(driver);
  });

  test('offers no automation without --automation', async () => {
    const home = await harness.freshHome();
    // The session is refused or never answered: the program does not let itself be driven.
    await assert.rejects(harness.launch(home, { args: [], timeoutMs: 5000 }), /got no answer|failed/);
  });

  test('without a display it ends with "error while running Wexlo" and a failure status', async () => {
    const home = await harness.freshHome();
    const env = harness.environment(home);
    delete env.DISPLAY;
    env.GDK_BACKEND = 'x11';
    const child = spawn(wexloBinary, [], { env, stdio: ['ignore', 'pipe', 'pipe'] });
    let stderr = '';
    child.stderr.setEncoding('utf8');
    child.stderr.on('data', (text) => {
      stderr += text;
    });
    const code = await new Promise((resolve, reject) => {
      const timer = setTimeout(() => {
        child.kill('SIGKILL');
        reject(new Error('the program did not end'));
      }, 10000);
      child.on('exit', (status) => {
        clearTimeout(timer);
        resolve(status);
      });
    });
    assert.notEqual(code, 0);
    assert.match(stderr, /^error while running Wexlo: /m);
  });
});
