// The set-up of a window test file that prints: a private print scheduler with the given queues, started
// before the file's tests (the program and its CUPS clients inherit this process's environment), then the
// window harness; both stopped after the tests. `prepare` runs on the scheduler before the window starts.
import { after, before } from 'node:test';

import { PrivateCupsd } from './cupsd.mjs';
import { Harness } from './harness.mjs';

export function windowWithPrinters(queues, { prepare = async () => {} } = {}) {
  const suite = { harness: undefined, cups: undefined };
  before(async () => {
    suite.cups = await PrivateCupsd.start(queues);
    await prepare(suite.cups);
    Object.assign(process.env, suite.cups.env);
    suite.harness = await Harness.start();
  });
  after(async () => {
    await suite.harness?.stop();
    await suite.cups?.stop();
  });
  return suite;
}
