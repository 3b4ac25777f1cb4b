// The private scheduler that printing tests use: it starts on its own socket, takes jobs through the CUPS
// clients, writes them where the test can read them, and ends by its process id. Run by ctest, not among the
// window tests (see tests/CMakeLists.txt).
import assert from 'node:assert/strict';
import { execFile } from 'node:child_process';
import { existsSync } from 'node:fs';
import { test } from 'node:test';
import { promisify } from 'node:util';

import { PrivateCupsd } from './cupsd.mjs';

const run = promisify(execFile);

test('private cupsd takes a job and stops by its pid', async () => {
  const cups = await PrivateCupsd.start(['Front', 'Tags']);
  const pid = cups.child.pid;
  try {
    await cups.setDefault('Front');
    await cups.disable('Tags');
    const env = { ...process.env, ...cups.env, LC_ALL: 'C' };
    const { stdout: listing } = await run('lpstat', ['-p', '-d'], { env });
    assert.match(listing, /^printer Front is idle\./m);
    assert.match(listing, /^printer Tags disabled/m);
    assert.match(listing, /^system default destination: Front$/m);

    const child = run('lp', ['-d', 'Front', '-o', 'media=A5', '--', '-'], { env });
    child.child.stdin.end('%PDF-1.4 test job\n');
    const { stdout } = await child;
    const jobId = /request id is (\S+)/.exec(stdout)[1];
    const job = await cups.waitForJob('Front', jobId);
    assert.ok(job, 'the job reached the backend');
    assert.equal(job.bytes.toString(), '%PDF-1.4 test job\n');
    assert.match(job.options, /media=A5/);
  } finally {
    await cups.stop();
  }
  assert.equal(existsSync(`/proc/${pid}`), false, 'cupsd is gone');
  assert.equal(existsSync(cups.root), false, 'its folder is removed');
});
