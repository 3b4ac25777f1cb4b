import { afterEach, beforeEach, describe, expect, it } from 'vitest';
import { kOutsideDesktopApp } from '../bridge';
import { hasScreen } from '../screens';
import { admin, bootstrapWith, ravi } from '../testing/accounts';
import {
  CommandFailure,
  deferred,
  FakeChannel,
  fails,
  removeChannel,
  settle,
} from '../testing/fakeChannel';
import type { Account, Bootstrap, Catalogue, PrintJob } from '../types';
import { isBusy, kHistoryLimit, ShellController, showsRestoreBanner } from './controller';
import type { SectionId } from './sections';

const bootstrap = bootstrapWith([admin, ravi]);

let channel: FakeChannel;
let shell: ShellController;

beforeEach(() => {
  channel = new FakeChannel().install();
  shell = new ShellController(hasScreen);
});
afterEach(removeChannel);

async function startWith(reply: Bootstrap) {
  channel.handlers.counter_bootstrap = () => reply;
  await shell.start();
}

describe('start-up', () => {
  const cases: {
    title: string;
    reply: Bootstrap;
    phase: string;
    account: Account | null;
    section: SectionId | null;
  }[] = [
    {
      title: 'an empty database asks for set-up',
      reply: bootstrap({ setupRequired: true, accounts: [] }),
      phase: 'setup',
      account: null,
      section: null,
    },
    {
      title: 'accounts without a session ask for sign-in',
      reply: bootstrap(),
      phase: 'signIn',
      account: null,
      section: null,
    },
    {
      title: 'a kept session signs its administrator straight in',
      reply: bootstrap({ authenticated: true, account: admin }),
      phase: 'signedIn',
      account: admin,
      section: 'new-order',
    },
    {
      title: 'a kept staff session signs in on New order',
      reply: bootstrap({ authenticated: true, account: ravi }),
      phase: 'signedIn',
      account: ravi,
      section: 'new-order',
    },
    {
      title: 'authenticated without an account is not a sign-in',
      reply: bootstrap({ authenticated: true, account: null }),
      phase: 'signIn',
      account: null,
      section: null,
    },
  ];
  it.each(cases)('$title', async ({ reply, phase, account, section }) => {
    await startWith(reply);
    const state = shell.getState();
    expect(state.phase).toBe(phase);
    expect(state.account).toStrictEqual(account);
    expect(state.section).toBe(section);
    expect(state.bootstrap).toStrictEqual(reply);
    // A signed-in counter loads the rate card for New order and the jobs for the print queue.
    expect(channel.names()).toStrictEqual(
      account
        ? ['counter_bootstrap', 'counter_get_catalogue', 'counter_list_print_jobs']
        : ['counter_bootstrap'],
    );
  });

  it('waits in the starting phase until the reply comes', async () => {
    const reply = deferred<Bootstrap>();
    channel.handlers.counter_bootstrap = () => reply.promise;
    const started = shell.start();
    expect(shell.getState().phase).toBe('starting');
    reply.resolve(bootstrap());
    await started;
    expect(shell.getState().phase).toBe('signIn');
  });

  const failures: { title: string; setup: () => void; shown: string }[] = [
    {
      title: 'the sentence of the program',
      setup: () => (channel.handlers.counter_bootstrap = fails('Local counter database error: disk I/O error')),
      shown: 'Local counter database error: disk I/O error',
    },
    {
      title: 'a failure without a sentence',
      setup: () => (channel.raw = () => '{"error":""}'),
      shown: 'Something went wrong.',
    },
    {
      title: 'outside the desktop app',
      setup: () => removeChannel(),
      shown: kOutsideDesktopApp,
    },
  ];
  it.each(failures)('a failed start shows $title', async ({ setup, shown }) => {
    setup();
    await shell.start();
    expect(shell.getState().phase).toBe('startFailed');
    expect(shell.getState().startError).toBe(shown);
  });

  it('"Try again" asks again and goes on from the new reply', async () => {
    channel.handlers.counter_bootstrap = fails('Wexlo is already open in another window.');
    await shell.start();
    channel.handlers.counter_bootstrap = () => bootstrap();
    await shell.start();
    expect(shell.getState().phase).toBe('signIn');
    expect(shell.getState().startError).toBeNull();
    expect(channel.names()).toStrictEqual(['counter_bootstrap', 'counter_bootstrap']);
  });
});

describe('first administrator set-up', () => {
  beforeEach(() => startWith(bootstrap({ setupRequired: true, accounts: [] })));

  it('different PINs stop before any call', async () => {
    expect(await shell.setupAdmin('Meera Joshi', '1234', '1243')).toBe(false);
    expect(shell.getState().error).toBe('PINs do not match.');
    expect(shell.getState().phase).toBe('setup');
    expect(channel.names()).toStrictEqual(['counter_bootstrap']);
  });

  it('signs the new administrator in, then fetches the accounts and the warning', async () => {
    channel.handlers.counter_setup_admin = () => admin;
    channel.handlers.counter_bootstrap = () =>
      bootstrap({ authenticated: true, account: admin, accounts: [admin], warning: 'PIN reset.' });
    expect(await shell.setupAdmin(' Meera Joshi ', '1234', '1234')).toBe(true);
    expect(channel.commands().slice(1)).toStrictEqual([
      ['counter_setup_admin', { input: { fullName: ' Meera Joshi ', pin: '1234' } }],
      ['counter_get_catalogue', {}],
      ['counter_list_print_jobs', {}],
      ['counter_bootstrap', {}],
    ]);
    const state = shell.getState();
    expect(state.phase).toBe('signedIn');
    expect(state.account).toStrictEqual(admin);
    expect(state.section).toBe('new-order');
    expect(state.bootstrap?.warning).toBe('PIN reset.');
  });

  it('a refused set-up stays on the form with the sentence', async () => {
    channel.handlers.counter_setup_admin = fails('PIN must contain 4 to 8 digits.');
    expect(await shell.setupAdmin('Meera', '12', '12')).toBe(false);
    expect(shell.getState().phase).toBe('setup');
    expect(shell.getState().error).toBe('PIN must contain 4 to 8 digits.');
    expect(isBusy(shell.getState(), 'setup')).toBe(false);
  });

  it('a failed account list after set-up keeps the administrator signed in', async () => {
    channel.handlers.counter_setup_admin = () => admin;
    channel.handlers.counter_bootstrap = fails('Local counter database error: busy');
    await shell.setupAdmin('Meera', '1234', '1234');
    expect(shell.getState().phase).toBe('signedIn');
    expect(shell.getState().error).toBe('Local counter database error: busy');
  });
});

describe('sign-in', () => {
  beforeEach(() => startWith(bootstrap()));

  it('sends the chosen account and the PIN as typed', async () => {
    channel.handlers.counter_login = () => ravi;
    expect(await shell.login('s-1', '0042')).toBe(true);
    expect(channel.commands()[1]).toStrictEqual(['counter_login', { userId: 's-1', pin: '0042' }]);
    expect(shell.getState().phase).toBe('signedIn');
    expect(shell.getState().account).toStrictEqual(ravi);
  });

  it('a refused PIN stays on the form with the sentence', async () => {
    channel.handlers.counter_login = fails('Incorrect name or PIN.');
    expect(await shell.login('s-1', '9999')).toBe(false);
    expect(shell.getState().phase).toBe('signIn');
    expect(shell.getState().error).toBe('Incorrect name or PIN.');
  });

  it('is busy while the call runs and ignores a second press', async () => {
    const answer = deferred<Account>();
    channel.handlers.counter_login = () => answer.promise;
    const first = shell.login('s-1', '1234');
    await settle();
    expect(isBusy(shell.getState(), 'login')).toBe(true);
    expect(await shell.login('s-1', '1234')).toBe(false);
    answer.resolve(ravi);
    expect(await first).toBe(true);
    expect(isBusy(shell.getState(), 'login')).toBe(false);
    expect(channel.names().filter((name) => name === 'counter_login')).toHaveLength(1);
  });

  it('a new attempt clears the previous error', async () => {
    channel.handlers.counter_login = fails('Incorrect name or PIN.');
    await shell.login('s-1', '1');
    const answer = deferred<Account>();
    channel.handlers.counter_login = () => answer.promise;
    const second = shell.login('s-1', '1234');
    expect(shell.getState().error).toBeNull();
    answer.resolve(ravi);
    await second;
  });

  it('"Refresh account list" takes the new list; its failure stays on the form', async () => {
    const newcomer: Account = { id: 's-2', fullName: 'Zoya Khan', role: 'staff', active: true };
    channel.handlers.counter_bootstrap = () => bootstrap({ accounts: [admin, ravi, newcomer] });
    await shell.refreshAccounts();
    expect(shell.getState().bootstrap?.accounts).toContainEqual(newcomer);

    channel.handlers.counter_bootstrap = fails('Local counter database error: locked');
    await shell.refreshAccounts();
    expect(shell.getState().phase).toBe('signIn');
    expect(shell.getState().error).toBe('Local counter database error: locked');
    expect(shell.getState().bootstrap?.accounts).toContainEqual(newcomer);
  });

  it('a second refresh while one runs sends nothing', async () => {
    const answer = deferred<Bootstrap>();
    channel.handlers.counter_bootstrap = () => answer.promise;
    const first = shell.refreshAccounts();
    await settle();
    expect(isBusy(shell.getState(), 'bootstrap')).toBe(true);
    await shell.refreshAccounts();
    answer.resolve(bootstrap({ accounts: [admin] }));
    await first;
    expect(channel.names()).toStrictEqual(['counter_bootstrap', 'counter_bootstrap']);
    expect(shell.getState().bootstrap?.accounts).toStrictEqual([admin]);
    expect(isBusy(shell.getState(), 'bootstrap')).toBe(false);
  });
});

describe('locking', () => {
  beforeEach(async () => {
    await startWith(bootstrap());
    channel.handlers.counter_login = () => admin;
    await shell.login('a-1', '1234');
  });

  it('signs out and asks the program again, which leads to the sign-in form', async () => {
    shell.navigate('trash');
    channel.handlers.counter_lock = () => null;
    await shell.lock();
    expect(channel.commands().slice(-2)).toStrictEqual([
      ['counter_lock', {}],
      ['counter_bootstrap', {}],
    ]);
    const state = shell.getState();
    expect(state.phase).toBe('signIn');
    expect(state.account).toBeNull();
    expect(state.section).toBeNull();
    expect(state.history).toStrictEqual([]);
  });

  it('a failed lock wraps the sentence and changes nothing else', async () => {
    shell.navigate('trash');
    const before = shell.getState();
    channel.handlers.counter_lock = fails('Counter session is unavailable.');
    await shell.lock();
    const after = shell.getState();
    expect(after.error).toBe('The counter could not be locked: Counter session is unavailable.');
    expect(after.phase).toBe('signedIn');
    expect(after.account).toStrictEqual(admin);
    expect(after.section).toBe(before.section);
    expect(after.history).toStrictEqual(before.history);
    expect(channel.names().at(-1)).toBe('counter_lock');
  });

  it('a failed lock without a sentence still says why', async () => {
    channel.raw = () => '{"error":""}';
    await shell.lock();
    expect(shell.getState().error).toBe('The counter could not be locked: Something went wrong.');
  });

  it('an answer to an action started before the lock does not reach the next person', async () => {
    const report = shell.beginAction();
    channel.handlers.counter_lock = () => null;
    await shell.lock();
    report.fail(new Error('Administrator access is required.'));
    report.notify('Staff account created.');
    expect(report.current()).toBe(false);
    expect(shell.getState().error).toBeNull();
    expect(shell.getState().notice).toBeNull();
  });

  it('drops a search asked of Orders / Pickup that was not taken yet', async () => {
    shell.searchOrdersByPhone('9876543210');
    channel.handlers.counter_lock = () => null;
    await shell.lock();
    expect(shell.getState().orderSearch).toBeNull();
    await shell.login('a-1', '1234');
    expect(shell.takeOrderSearch()).toBeNull();
  });

  it('the next sign-in starts on its own first section', async () => {
    channel.handlers.counter_lock = () => null;
    await shell.lock();
    channel.handlers.counter_login = () => ravi;
    await shell.login('s-1', '1111');
    expect(shell.getState().account).toStrictEqual(ravi);
    expect(shell.getState().section).toBe('new-order');
  });
});

describe('sections and the alert line', () => {
  beforeEach(() => startWith(bootstrap({ authenticated: true, account: admin })));

  it('"Back" returns to the section visited before, step by step', () => {
    shell.navigate('trash');
    shell.navigate('sales');
    expect(shell.getState().history).toStrictEqual(['new-order', 'trash']);
    shell.back();
    expect(shell.getState().section).toBe('trash');
    shell.back();
    expect(shell.getState().section).toBe('new-order');
    shell.back();
    expect(shell.getState().section).toBe('new-order');
    expect(shell.getState().history).toStrictEqual([]);
  });

  it('opening the section already open adds nothing to the history', () => {
    shell.navigate('new-order');
    expect(shell.getState().history).toStrictEqual([]);
  });

  it('keeps the last 20 sections visited', () => {
    const ids: SectionId[] = ['trash', 'sales'];
    for (let i = 0; i < 30; i++) shell.navigate(ids[i % 2]);
    const { history, section } = shell.getState();
    expect(history).toHaveLength(kHistoryLimit);
    expect(kHistoryLimit).toBe(20);
    expect(section).toBe('sales');
    expect(history.at(-1)).toBe('trash');
  });

  it('a new action clears the previous error and notice', () => {
    const first = shell.beginAction();
    first.fail(new Error('Staff account not found.'));
    first.notify('Staff account created.');
    expect(shell.getState().error).toBe('Staff account not found.');
    expect(shell.getState().notice).toBe('Staff account created.');
    shell.beginAction();
    expect(shell.getState().error).toBeNull();
    expect(shell.getState().notice).toBeNull();
  });

  it('changing section clears the alert line', () => {
    shell.beginAction().fail(new Error('Staff account not found.'));
    shell.navigate('trash');
    expect(shell.getState().error).toBeNull();
  });

  it('a search asked of Orders / Pickup opens it after the current section, and is taken once', () => {
    shell.navigate('customers');
    shell.searchOrdersByPhone('9876543210');
    expect(shell.getState().section).toBe('orders');
    expect(shell.getState().history).toStrictEqual(['new-order', 'customers']);
    expect(shell.takeOrderSearch()).toBe('9876543210');
    expect(shell.takeOrderSearch()).toBeNull();
    shell.back();
    expect(shell.getState().section).toBe('customers');
  });

  it('a failure without a sentence reads "Something went wrong."', () => {
    shell.beginAction().fail(undefined);
    expect(shell.getState().error).toBe('Something went wrong.');
  });
});

describe('the restore banner', () => {
  it('shows while the program reports a pending restore', async () => {
    await startWith(bootstrap({ restorePending: true }));
    expect(showsRestoreBanner(shell.getState())).toBe(true);
  });

  it('stays once a restore was staged here, whatever later replies say', async () => {
    await startWith(bootstrap());
    expect(showsRestoreBanner(shell.getState())).toBe(false);
    shell.markRestoreStaged();
    channel.handlers.counter_bootstrap = () => bootstrap({ restorePending: false });
    await shell.refreshAccounts();
    expect(showsRestoreBanner(shell.getState())).toBe(true);
  });
});

describe('what a sign-in loads for the screens', () => {
  const catalogue: Catalogue = {
    garments: [{ id: 'g-1', name_en: 'Shirt' }],
    services: [{ id: 'sv-1', key: 'wash' }],
    rates: [],
  };
  const jobs: PrintJob[] = [{ id: 'j-1', state: 'failed' }];
  const loads = ['counter_get_catalogue', 'counter_list_print_jobs'];

  beforeEach(() => {
    // As once the counter screens exist.
    shell = new ShellController(() => true);
    channel.handlers.counter_get_catalogue = () => catalogue;
    channel.handlers.counter_list_print_jobs = () => jobs;
    channel.handlers.counter_lock = () => null;
  });

  const signIns: { title: string; signIn: () => Promise<unknown>; sent: string[] }[] = [
    {
      title: 'a sign-in',
      signIn: async () => {
        await startWith(bootstrap());
        channel.handlers.counter_login = () => ravi;
        await shell.login('s-1', '1234');
      },
      sent: ['counter_bootstrap', 'counter_login', ...loads],
    },
    {
      title: 'a session kept over a reload',
      signIn: () => startWith(bootstrap({ authenticated: true, account: ravi })),
      sent: ['counter_bootstrap', ...loads],
    },
    {
      title: 'the first set-up, before the account list is asked for again',
      signIn: async () => {
        await startWith(bootstrap({ setupRequired: true, accounts: [] }));
        channel.handlers.counter_setup_admin = () => admin;
        channel.handlers.counter_bootstrap = () =>
          bootstrap({ authenticated: true, account: admin, accounts: [admin] });
        await shell.setupAdmin('Meera Joshi', '1234', '1234');
      },
      sent: ['counter_bootstrap', 'counter_setup_admin', ...loads, 'counter_bootstrap'],
    },
  ];
  it.each(signIns)('$title loads the catalogue and every print job', async ({ signIn, sent }) => {
    await signIn();
    await settle();
    expect(channel.names()).toStrictEqual(sent);
    // Every job, of no one order.
    expect(channel.commands().find(([name]) => name === 'counter_list_print_jobs')).toStrictEqual([
      'counter_list_print_jobs',
      {},
    ]);
    expect(shell.getState().catalogue).toStrictEqual(catalogue);
    expect(shell.getState().printJobs).toStrictEqual(jobs);
  });

  it('locking drops both, and the next sign-in loads them again', async () => {
    await startWith(bootstrap({ authenticated: true, account: admin }));
    await settle();
    channel.handlers.counter_bootstrap = () => bootstrap();
    await shell.lock();
    expect(shell.getState().catalogue).toBeNull();
    expect(shell.getState().printJobs).toBeNull();
    channel.handlers.counter_login = () => ravi;
    await shell.login('s-1', '1234');
    await settle();
    expect(channel.names().filter((name) => name === 'counter_get_catalogue')).toHaveLength(2);
    expect(shell.getState().catalogue).toStrictEqual(catalogue);
  });

  it('a failed load shows its sentence and keeps the person signed in', async () => {
    channel.handlers.counter_get_catalogue = fails('Local counter database error: busy');
    await startWith(bootstrap({ authenticated: true, account: ravi }));
    await settle();
    expect(shell.getState().phase).toBe('signedIn');
    expect(shell.getState().error).toBe('Local counter database error: busy');
    expect(shell.getState().catalogue).toBeNull();
    expect(shell.getState().printJobs).toStrictEqual(jobs);
  });

  it('an answer that arrives after the lock is neither kept nor shown', async () => {
    const late = deferred<Catalogue>();
    channel.handlers.counter_get_catalogue = () => late.promise;
    const jobsLate = deferred<void>();
    channel.handlers.counter_list_print_jobs = async () => {
      await jobsLate.promise;
      throw new CommandFailure('Log in before using the local counter.');
    };
    await startWith(bootstrap({ authenticated: true, account: admin }));
    channel.handlers.counter_bootstrap = () => bootstrap();
    await shell.lock();
    late.resolve(catalogue);
    jobsLate.resolve();
    await settle();
    expect(shell.getState().phase).toBe('signIn');
    expect(shell.getState().catalogue).toBeNull();
    expect(shell.getState().error).toBeNull();
  });

  it('only the catalogue of New order is loaded while no screen shows the print jobs', async () => {
    shell = new ShellController((id) => id !== 'print-queue' && hasScreen(id));
    channel.handlers.counter_get_catalogue = () => ({ garments: [], services: [], rates: [] });
    await startWith(bootstrap({ authenticated: true, account: admin }));
    await settle();
    expect(channel.names()).toStrictEqual(['counter_bootstrap', 'counter_get_catalogue']);
  });
});
