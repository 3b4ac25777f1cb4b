// Starts what an end-to-end test needs: a private X server, a WebDriver service and a fresh configuration folder,
// and stops every process it started, by process id, whatever happens to the test.
import { spawn } from 'node:child_process';
import { readdirSync, readFileSync, rmSync } from 'node:fs';
import { mkdtemp, mkdir, readdir, readFile, rm, writeFile } from 'node:fs/promises';
import { createServer } from 'node:net';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { fileURLToPath } from 'node:url';

import { WebDriver } from './webdriver.mjs';

const here = path.dirname(fileURLToPath(import.meta.url));
export const repoRoot = path.resolve(here, '..', '..');
export const artifactsDir = path.join(repoRoot, 'test-artifacts', 'e2e');

// The program under test: $WEXLO_BINARY, else the default build.
export const wexloBinary = process.env.WEXLO_BINARY
  ? path.resolve(process.env.WEXLO_BINARY)
  : path.join(repoRoot, 'build', 'src', 'app', 'wexlo');
// The helper that types into native dialogs: $WEXLO_X_KEYS, else the default build.
export const xKeysBinary = process.env.WEXLO_X_KEYS
  ? path.resolve(process.env.WEXLO_X_KEYS)
  : path.join(repoRoot, 'build', 'tests', 'e2e', 'wexlo_x_keys');

function sleep(ms) {
  return new Promise((resolve) => setTimeout(resolve, ms));
}

async function freePort() {
  return new Promise((resolve, reject) => {
    const server = createServer();
    server.unref();
    server.on('error', reject);
    server.listen(0, '127.0.0.1', () => {
      const { port } = server.address();
      server.close(() => resolve(port));
    });
  });
}

async function childPids(pid) {
  // Every process whose parent is `pid`, read from /proc.
  const children = [];
  let entries = [];
  try {
    entries = await readdir('/proc');
  } catch {
    return children;
  }
  await Promise.all(
    entries
      .filter((name) => /^\d+$/.test(name))
      .map(async (name) => {
        try {
          const stat = await readFile(`/proc/${name}/stat`, 'utf8');
          // The command name may hold spaces and parentheses; the fields after its closing one are fixed.
          const fields = stat.slice(stat.lastIndexOf(')') + 2).split(' ');
          if (Number(fields[1]) === pid) children.push(Number(name));
        } catch {
          // The process ended meanwhile.
        }
      }),
  );
  return children;
}

async function descendants(pid) {
  const found = [];
  const queue = [pid];
  while (queue.length > 0) {
    const next = queue.shift();
    for (const child of await childPids(next)) {
      found.push(child);
      queue.push(child);
    }
  }
  return found;
}

export function alive(pid) {
  try {
    process.kill(pid, 0);
    return true;
  } catch {
    return false;
  }
}

async function killAll(pids) {
  for (const pid of pids) {
    try {
      process.kill(pid, 'SIGTERM');
    } catch {
      // Already gone.
    }
  }
  const deadline = Date.now() + 3000;
  while (pids.some(alive) && Date.now() < deadline) await sleep(50);
  for (const pid of pids.filter(alive)) {
    try {
      process.kill(pid, 'SIGKILL');
    } catch {
      // Already gone.
    }
  }
}

// The same walk, synchronous, for the exit handler, where nothing asynchronous runs any more.
function descendantsSync(pid) {
  const parents = new Map();
  for (const name of readdirSync('/proc')) {
    if (!/^\d+$/.test(name)) continue;
    try {
      const stat = readFileSync(`/proc/${name}/stat`, 'utf8');
      const parent = Number(stat.slice(stat.lastIndexOf(')') + 2).split(' ')[1]);
      if (!parents.has(parent)) parents.set(parent, []);
      parents.get(parent).push(Number(name));
    } catch {
      // The process ended meanwhile.
    }
  }
  const found = [];
  const queue = [pid];
  while (queue.length > 0) {
    for (const child of parents.get(queue.shift()) ?? []) {
      found.push(child);
      queue.push(child);
    }
  }
  return found;
}

// Started processes and temporary homes, so that even an aborted run leaves none behind: the program copies that
// WebKitWebDriver started go with it. A run stopped by SIGTERM, SIGINT or SIGHUP cleans up the same way before it
// ends with the signal's status.
const started = new Set();
const temporaryHomes = new Set();
function cleanUpSync() {
  for (const pid of started) {
    for (const pidToKill of [...descendantsSync(pid).reverse(), pid]) {
      try {
        process.kill(pidToKill, 'SIGKILL');
      } catch {
        // Already gone.
      }
    }
  }
  started.clear();
  for (const home of temporaryHomes) {
    try {
      rmSync(home, { recursive: true, force: true, maxRetries: 10, retryDelay: 100 });
    } catch {
      // Left behind; nothing more can be done while ending.
    }
  }
  temporaryHomes.clear();
}
process.on('exit', cleanUpSync);
for (const [signal, number] of [
  ['SIGTERM', 15],
  ['SIGINT', 2],
  ['SIGHUP', 1],
]) {
  process.on(signal, () => {
    cleanUpSync();
    process.exit(128 + number);
  });
}

class Process {
  constructor(name, child) {
    this.name = name;
    this.child = child;
    this.pid = child.pid;
    this.output = '';
    this.exited = new Promise((resolve) => child.on('exit', (code, signal) => resolve({ code, signal })));
    started.add(this.pid);
    this.exited.then(() => started.delete(this.pid));
    for (const stream of [child.stdout, child.stderr]) {
      if (!stream) continue;
      stream.setEncoding('utf8');
      stream.on('data', (text) => {
        this.output = (this.output + text).slice(-20000);
      });
    }
  }

  // Stops the process and everything it started (the program and its web processes under WebDriver).
  async stop() {
    const tree = await descendants(this.pid);
    // Children first, so none is left orphaned once its parent is gone.
    await killAll([...tree.reverse(), this.pid]);
  }
}

async function startXvfb() {
  const child = spawn('Xvfb', ['-displayfd', '3', '-screen', '0', '1440x960x24', '-nolisten', 'tcp'], {
    stdio: ['ignore', 'pipe', 'pipe', 'pipe'],
  });
  const server = new Process('Xvfb', child);
  const display = await new Promise((resolve, reject) => {
    let text = '';
    const timer = setTimeout(() => reject(new Error(`Xvfb gave no display number: ${server.output}`)), 10000);
    child.stdio[3].setEncoding('utf8');
    child.stdio[3].on('data', (chunk) => {
      text += chunk;
      if (text.includes('\n')) {
        clearTimeout(timer);
        resolve(`:${text.trim()}`);
      }
    });
    child.on('exit', () => reject(new Error(`Xvfb ended: ${server.output}`)));
  });
  return { server, display };
}

// Starts a WebDriver service and waits until it says it is ready. The deadline is checked on every turn, so a
// service that keeps answering "ready": false (one that already has a session) fails in time too, and one that
// exits fails at once. `command` and `readyTimeoutMs` are for the harness's own tests.
export async function startDriver(env, { command = 'WebKitWebDriver', readyTimeoutMs = 10000 } = {}) {
  const port = await freePort();
  const child = spawn(command, [`--port=${port}`], { stdio: ['ignore', 'pipe', 'pipe'], env });
  const driverProcess = new Process('WebKitWebDriver', child);
  let ended = null;
  driverProcess.exited.then((outcome) => {
    ended = outcome;
  });
  const driver = new WebDriver(`http://127.0.0.1:${port}`);
  const deadline = Date.now() + readyTimeoutMs;
  let last = 'it never answered';
  for (;;) {
    if (ended) {
      throw new Error(
        `WebKitWebDriver ended (${ended.signal ?? `status ${ended.code}`}) before it was ready\n${driverProcess.output}`,
      );
    }
    if (Date.now() > deadline) {
      await driverProcess.stop();
      throw new Error(`WebKitWebDriver was not ready within ${readyTimeoutMs} ms: ${last}\n${driverProcess.output}`);
    }
    try {
      const status = await driver.request('GET', '/status', undefined, 1000);
      if (status && status.ready !== false) break;
      last = `it answered that it is not ready${status && status.message ? ` (${status.message})` : ''}`;
    } catch (error) {
      last = error.message;
    }
    await sleep(50);
  }
  return { driverProcess, driver };
}

// One test file's world: a private X server, and any number of program copies, each driven by its own WebDriver
// service (one service drives one session) and each given a configuration folder.
export class Harness {
  constructor() {
    this.processes = [];
    this.drivers = new Map(); // driver -> its WebKitWebDriver process
    this.folders = [];
  }

  static async start() {
    const harness = new Harness();
    try {
      const { server, display } = await startXvfb();
      harness.processes.push(server);
      harness.display = display;
    } catch (error) {
      await harness.stop();
      throw error;
    }
    return harness;
  }

  // A fresh home for a program copy: its own configuration, data, cache and runtime folders.
  async freshHome() {
    const home = await mkdtemp(path.join(tmpdir(), 'wexlo-e2e-'));
    this.folders.push(home);
    temporaryHomes.add(home);
    for (const name of ['config', 'data', 'cache']) await mkdir(path.join(home, name));
    await mkdir(path.join(home, 'runtime'), { mode: 0o700 });
    return home;
  }

  environment(home) {
    const env = { ...process.env };
    delete env.WAYLAND_DISPLAY;
    return {
      ...env,
      DISPLAY: this.display,
      GDK_BACKEND: 'x11',
      XDG_CONFIG_HOME: path.join(home, 'config'),
      XDG_DATA_HOME: path.join(home, 'data'),
      XDG_CACHE_HOME: path.join(home, 'cache'),
      XDG_RUNTIME_DIR: path.join(home, 'runtime'),
      NO_AT_BRIDGE: '1',
    };
  }

  // The folder that holds the program's database when it runs in `home`.
  databaseFolder(home) {
    return path.join(home, 'config', 'com.wexlo.counter');
  }

  // Starts one copy of the program in `home` and returns the WebDriver that drives it. `args` and `timeoutMs`
  // are for the tests of the automation switch itself; `binary` starts the program through a wrapper.
  async launch(home, { args = ['--automation'], timeoutMs = 30000, binary = wexloBinary } = {}) {
    const { driverProcess, driver } = await startDriver(this.environment(home));
    this.drivers.set(driver, driverProcess);
    try {
      await driver.newSession({ binary, args, timeoutMs });
    } catch (error) {
      error.message += `\n--- WebKitWebDriver output ---\n${driverProcess.output}`;
      throw error;
    }
    return driver;
  }

  // Every process that `pid` started, directly or not.
  async descendantsOf(pid) {
    return descendants(pid);
  }

  // The process id of the program copy that `driver` drives.
  async programPid(driver) {
    const driverProcess = this.drivers.get(driver);
    for (const pid of await descendants(driverProcess.pid)) {
      try {
        if ((await readFile(`/proc/${pid}/comm`, 'utf8')).trim() === 'wexlo') return pid;
      } catch {
        // Gone meanwhile.
      }
    }
    throw new Error('The program is not running.');
  }

  // Types keys into the native window titled `title` (a GTK dialog), which WebDriver cannot reach.
  async pressKeys(title, ...keys) {
    const child = spawn(xKeysBinary, [title, ...keys], {
      stdio: ['ignore', 'pipe', 'pipe'],
      env: { ...process.env, DISPLAY: this.display },
    });
    const helper = new Process('wexlo_x_keys', child);
    let timer;
    const { code } = await Promise.race([
      helper.exited,
      new Promise((resolve) => {
        timer = setTimeout(() => helper.stop().then(() => resolve({ code: 'timeout' })), 60000);
      }),
    ]);
    clearTimeout(timer);
    if (code !== 0) throw new Error(`Could not type into the window "${title}" (${code}): ${helper.output}`);
  }

  // Answers the open-file dialog titled `title` with the absolute path `file`. The dialog opens its location
  // field on the first "/", and a loaded machine may take a moment to show it: keys typed before it is there
  // go to the file list's type-ahead search and the path arrives cut.
  async choosePath(title, file) {
    if (!file.startsWith('/')) throw new Error(`choosePath needs an absolute path, not ${file}`);
    await this.pressKeys(title, 'text:/', 'pause:700', `text:${file.slice(1)}`, 'pause:300', 'Return');
  }

  // How many pop-up windows (menus) the X server shows now.
  async popupCount() {
    const child = spawn(xKeysBinary, ['--popups'], {
      stdio: ['ignore', 'pipe', 'pipe'],
      env: { ...process.env, DISPLAY: this.display },
    });
    const helper = new Process('wexlo_x_keys', child);
    const { code } = await helper.exited;
    if (code !== 0) throw new Error(`Could not list the pop-up windows (${code}): ${helper.output}`);
    return Number(helper.output.trim());
  }

  async screenshot(driver, name) {
    // A screenshot shows the last frame the window drew; let the page draw what it holds now first.
    await driver.executeAsync(
      `const done = arguments[arguments.length - 1];
       requestAnimationFrame(() => requestAnimationFrame(() => setTimeout(done, 50)));`,
    );
    await mkdir(artifactsDir, { recursive: true });
    const file = path.join(artifactsDir, `${name}.png`);
    await writeFile(file, await driver.screenshot());
    return file;
  }

  // Ends one program copy: its session, then its WebDriver service and whatever that left running.
  async close(driver) {
    const driverProcess = this.drivers.get(driver);
    if (!driverProcess) return;
    this.drivers.delete(driver);
    try {
      await driver.deleteSession();
    } catch {
      // Killed below in any case.
    }
    await driverProcess.stop();
  }

  async stop() {
    for (const driver of [...this.drivers.keys()]) await this.close(driver);
    for (const child of this.processes.splice(0).reverse()) await child.stop();
    // A web process that is still ending may write into the cache meanwhile: removal is tried again.
    for (const folder of this.folders.splice(0)) {
      await rm(folder, { recursive: true, force: true, maxRetries: 10, retryDelay: 100 });
      temporaryHomes.delete(folder);
    }
  }
}
