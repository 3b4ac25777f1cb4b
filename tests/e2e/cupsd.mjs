// A private CUPS scheduler for end-to-end tests that print: its own folders and socket in a temporary folder,
// no system service touched, and queues whose test backend writes each job's bytes and options to files.
// Point the program at it with `cups.env` (CUPS_SERVER); `stop()` ends it by its process id.
//
//   const cups = await PrivateCupsd.start(['Front', 'Tags']);
//   try { ... start the window with { ...process.env, ...cups.env } ...; await cups.waitForJob('Front', 'Front-1'); }
//   finally { await cups.stop(); }
import { execFile, spawn } from 'node:child_process';
import { chmod, mkdir, mkdtemp, readdir, readFile, rm, symlink, writeFile } from 'node:fs/promises';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { promisify } from 'node:util';

const run = promisify(execFile);

function sleep(ms) {
  return new Promise((resolve) => setTimeout(resolve, ms));
}

// Writes each job into DEVICE_URI's folder: job-N.options, then job-N.pdf renamed into place once complete.
const backend = `#!/bin/sh
if [ $# -eq 0 ]; then echo 'file wexlotest "Unknown" "Test job writer"'; exit 0; fi
dir=\${DEVICE_URI#wexlotest:}
printf '%s' "$5" > "$dir/job-$1.options"
if [ -n "$6" ]; then cat "$6" > "$dir/job-$1.part"; else cat > "$dir/job-$1.part"; fi
mv "$dir/job-$1.part" "$dir/job-$1.pdf"
`;

export class PrivateCupsd {
  constructor(root, child) {
    this.root = root;
    this.child = child;
    this.socket = path.join(root, 'cups.sock');
    this.env = { CUPS_SERVER: this.socket };
  }

  static async start(queues = []) {
    const root = await mkdtemp(path.join(tmpdir(), 'wexlo-cupsd-'));
    for (const folder of ['conf', 'spool', 'cache', 'state', 'log', 'tmp', 'bin/backend', 'out']) {
      await mkdir(path.join(root, folder), { recursive: true });
    }
    for (const entry of await readdir('/usr/lib/cups')) {
      if (entry !== 'backend') await symlink(path.join('/usr/lib/cups', entry), path.join(root, 'bin', entry));
    }
    const backendPath = path.join(root, 'bin/backend/wexlotest');
    await writeFile(backendPath, backend);
    // Owner-only, so the scheduler runs it with the test's own rights and it can write the output folder.
    await chmod(backendPath, 0o700);
    const socket = path.join(root, 'cups.sock');
    await writeFile(
      path.join(root, 'conf/cupsd.conf'),
      `Listen ${socket}\nLogLevel warn\nBrowsing No\nWebInterface No\nDefaultAuthType None\n` +
        '<Location />\n  Order allow,deny\n  Allow all\n</Location>\n' +
        '<Policy default>\n  <Limit All>\n    Order deny,allow\n  </Limit>\n</Policy>\n',
    );
    const at = (name) => path.join(root, name);
    await writeFile(
      at('conf/cups-files.conf'),
      [
        `ServerRoot ${at('conf')}`,
        `RequestRoot ${at('spool')}`,
        `CacheDir ${at('cache')}`,
        `StateDir ${at('state')}`,
        `TempDir ${at('tmp')}`,
        `ServerBin ${at('bin')}`,
        `ErrorLog ${at('log/error_log')}`,
        `AccessLog ${at('log/access_log')}`,
        `PageLog ${at('log/page_log')}`,
        'FileDevice Yes',
        'Sandboxing Relaxed',
        '',
      ].join('\n'),
    );
    const child = spawn('/usr/sbin/cupsd', ['-f', '-c', at('conf/cupsd.conf'), '-s', at('conf/cups-files.conf')], {
      stdio: 'ignore',
    });
    const cups = new PrivateCupsd(root, child);
    try {
      await cups.waitUntilReady();
      for (const queue of queues) await cups.addQueue(queue);
    } catch (error) {
      await cups.stop();
      throw error;
    }
    return cups;
  }

  async client(program, args) {
    return run(program, args, { env: { ...process.env, ...this.env, LC_ALL: 'C' }, timeout: 20000 });
  }

  async waitUntilReady() {
    const until = Date.now() + 20000;
    while (Date.now() < until) {
      if (this.child.exitCode !== null) break;
      try {
        const { stdout } = await this.client('lpstat', ['-r']);
        if (stdout.includes('scheduler is running')) return;
      } catch {
        // not listening yet
      }
      await sleep(50);
    }
    let log = '';
    try {
      log = await readFile(path.join(this.root, 'log/error_log'), 'utf8');
    } catch {
      // no log written
    }
    throw new Error(`the private cupsd did not start: ${log}`);
  }

  async addQueue(name) {
    const out = path.join(this.root, 'out', name);
    await mkdir(out, { recursive: true });
    await this.client('lpadmin', ['-p', name, '-v', `wexlotest:${out}`, '-E']);
  }

  async setDefault(name) {
    await this.client('lpadmin', ['-d', name]);
  }

  async disable(name) {
    await this.client('cupsdisable', [name]);
  }

  async enable(name) {
    await this.client('cupsenable', [name]);
  }

  // The bytes and options of a CUPS job such as "Front-3" once the backend has written it.
  async waitForJob(queue, jobId, limitMs = 20000) {
    const number = jobId.slice(jobId.lastIndexOf('-') + 1);
    const folder = path.join(this.root, 'out', queue);
    const until = Date.now() + limitMs;
    for (;;) {
      try {
        const bytes = await readFile(path.join(folder, `job-${number}.pdf`));
        const options = await readFile(path.join(folder, `job-${number}.options`), 'utf8');
        return { bytes, options };
      } catch {
        if (Date.now() > until) return null;
      }
      await sleep(25);
    }
  }

  // Ends the scheduler by its process id (SIGTERM, then SIGKILL) and removes its folder.
  async stop() {
    const child = this.child;
    if (child.exitCode === null && child.signalCode === null) {
      const ended = new Promise((resolve) => child.once('exit', resolve));
      child.kill('SIGTERM');
      const timer = setTimeout(() => child.kill('SIGKILL'), 5000);
      await ended;
      clearTimeout(timer);
    }
    await rm(this.root, { recursive: true, force: true });
  }
}
