import { afterEach, beforeEach, describe, expect, it } from 'vitest';
import { kRootMissing, mount } from '../mount';
import { admin, bootstrapWith, ravi } from '../testing/accounts';
import { FakeChannel, fails, removeChannel, settle } from '../testing/fakeChannel';
import {
  all,
  click,
  find,
  flush,
  focusedTestId,
  get,
  renderPage,
  submit,
  text,
  type,
  unmountPage,
} from '../testing/dom';
import type { Account } from '../types';
import { kRestoreBanner } from './controller';

const sunita: Account = { id: 's-2', fullName: 'सुनीता काळे', role: 'staff', active: true };
const bootstrap = bootstrapWith([admin, ravi, sunita]);

let channel: FakeChannel;

beforeEach(() => {
  channel = new FakeChannel().install();
  channel.handlers.counter_list_staff = () => [admin, ravi, sunita];
});
afterEach(() => {
  unmountPage();
  removeChannel();
  document.body.innerHTML = '';
});

describe('mounting', () => {
  it('stops when the root element is missing', () => {
    document.body.innerHTML = '<div id="app"></div>';
    expect(() => mount(document)).toThrow(kRootMissing);
    expect(kRootMissing).toBe('The desktop app root element is missing.');
    expect(channel.requests).toStrictEqual([]);
  });

  it('renders into the root and asks the program what to show', async () => {
    document.body.innerHTML = '<div id="root"></div>';
    channel.handlers.counter_bootstrap = () => bootstrap();
    mount(document);
    expect(document.getElementById('root')?.textContent).toContain('Opening local counter…');
    await settle();
    expect(channel.names()).toStrictEqual(['counter_bootstrap']);
  });
});

describe('start-up screens', () => {
  it('a failed start shows the product, the sentence and "Try again"', async () => {
    channel.handlers.counter_bootstrap = fails('Could not open the local database: locked');
    await renderPage();
    expect(get('start-failed').textContent).toContain('Wexlo');
    expect(text('start-error')).toBe('Could not open the local database: locked');
    expect(focusedTestId()).toBe('start-retry');
    channel.handlers.counter_bootstrap = () => bootstrap();
    await click(get('start-retry'));
    expect(find('signin-form')).not.toBeNull();
  });

  it('set-up: mismatched PINs stop at the form, matching ones sign the administrator in', async () => {
    channel.handlers.counter_bootstrap = () => bootstrap({ setupRequired: true, accounts: [] });
    await renderPage();
    const form = get('setup-form');
    expect(form.textContent).toContain('Set up Wexlo');
    expect(form.textContent).toContain('Create the first named administrator account.');
    expect(focusedTestId()).toBe('setup-name');

    await type('setup-name', 'Meera Joshi');
    await type('setup-pin', '2468');
    await type('setup-pin-again', '2486');
    await submit('setup-form');
    expect(text('alert-error')).toBe('PINs do not match.');
    expect(channel.names()).toStrictEqual(['counter_bootstrap']);

    channel.handlers.counter_setup_admin = () => admin;
    channel.handlers.counter_bootstrap = () =>
      bootstrap({ authenticated: true, account: admin, accounts: [admin] });
    await type('setup-pin-again', '2468');
    await submit('setup-form');
    expect(channel.commands()[1]).toStrictEqual([
      'counter_setup_admin',
      { input: { fullName: 'Meera Joshi', pin: '2468' } },
    ]);
    expect(text('topbar-account')).toBe('Admin · Meera Joshi');
    expect(find('nav-admin')).not.toBeNull();
    expect(find('section-new-order')).not.toBeNull();
  });
});

describe('sign-in form', () => {
  beforeEach(() => {
    channel.handlers.counter_bootstrap = () => bootstrap();
  });

  it('lists staff first and administrators behind the toggle', async () => {
    await renderPage();
    expect(get('signin-form').textContent).toContain('Choose your name and enter your PIN.');
    expect(all('signin-account').map((button) => button.textContent)).toStrictEqual([
      'Ravi Patil',
      'सुनीता काळे',
    ]);
    expect(get('signin-role-staff').getAttribute('aria-pressed')).toBe('true');
    await click(get('signin-role-admin'));
    expect(all('signin-account').map((button) => button.textContent)).toStrictEqual([
      'Meera Joshi',
    ]);
    // The only account of the list is chosen already, so typing starts at the PIN.
    expect(focusedTestId()).toBe('signin-pin');
    expect((get('signin-submit') as HTMLButtonElement).disabled).toBe(false);
  });

  it('needs a chosen account, then Enter signs in with it', async () => {
    await renderPage();
    expect((get('signin-submit') as HTMLButtonElement).disabled).toBe(true);
    await submit('signin-form');
    expect(channel.names()).toStrictEqual(['counter_bootstrap']);

    await click(all('signin-account')[1]);
    expect(focusedTestId()).toBe('signin-pin');
    channel.handlers.counter_login = () => sunita;
    await type('signin-pin', '1357');
    await submit('signin-form');
    expect(channel.commands()[1]).toStrictEqual(['counter_login', { userId: 's-2', pin: '1357' }]);
    expect(text('topbar-account')).toBe('Staff · सुनीता काळे');
    // Staff never see the Admin section.
    expect(all('nav-admin')).toStrictEqual([]);
  });

  it('a refused PIN shows the sentence and selects the PIN for retyping', async () => {
    await renderPage();
    await click(all('signin-account')[0]);
    channel.handlers.counter_login = fails('Incorrect name or PIN.');
    await type('signin-pin', '0000');
    await submit('signin-form');
    expect(text('alert-error')).toBe('Incorrect name or PIN.');
    const pin = get('signin-pin') as HTMLInputElement;
    expect(focusedTestId()).toBe('signin-pin');
    expect([pin.selectionStart, pin.selectionEnd]).toStrictEqual([0, 4]);
  });

  it('the button is disabled while the sign-in runs', async () => {
    await renderPage();
    await click(all('signin-account')[0]);
    let release!: () => void;
    channel.handlers.counter_login = () => new Promise((done) => (release = () => done(ravi)));
    await submit('signin-form');
    expect((get('signin-submit') as HTMLButtonElement).disabled).toBe(true);
    release();
    await flush();
    expect(text('topbar-account')).toBe('Staff · Ravi Patil');
  });

  it('"Refresh account list" shows accounts added since', async () => {
    await renderPage();
    const zoya: Account = { id: 's-3', fullName: 'Zoya Khan', role: 'staff', active: true };
    channel.handlers.counter_bootstrap = () => bootstrap({ accounts: [admin, ravi, sunita, zoya] });
    await click(get('signin-refresh'));
    expect(all('signin-account').map((button) => button.textContent)).toContain('Zoya Khan');
  });
});

describe('text from the program stays text', () => {
  const markup = '<img src="x" onerror="window.hacked=1">Ravi';
  it('in names and in sentences', async () => {
    const odd: Account = { id: 's-9', fullName: markup, role: 'staff', active: true };
    channel.handlers.counter_bootstrap = () => bootstrap({ accounts: [odd] });
    channel.handlers.counter_login = fails(`<b>${markup}</b>`);
    await renderPage();
    expect(all('signin-account')[0].textContent).toBe(markup);
    await submit('signin-form');
    expect(text('alert-error')).toBe(`<b>${markup}</b>`);
    expect(document.querySelector('img, b')).toBeNull();
  });
});

describe('signed in', () => {
  it('shows the start-up warning under the navigation', async () => {
    const warning = 'The last automatic backup failed: disk full. Open Admin > Backups to check.';
    channel.handlers.counter_bootstrap = () =>
      bootstrap({ authenticated: true, account: admin, warning });
    await renderPage();
    expect(text('startup-warning')).toBe(warning);
    expect(get('nav').contains(get('startup-warning'))).toBe(true);
  });

  it('shows the restore banner on the sign-in form and in the sections', async () => {
    channel.handlers.counter_bootstrap = () => bootstrap({ restorePending: true });
    await renderPage();
    expect(text('restore-banner')).toBe(kRestoreBanner);
    expect(kRestoreBanner).toBe(
      'A backup restore is staged. Close and reopen Wexlo to apply it; changes are blocked until then. ' +
        'Restoring brings back the accounts and PINs from that backup, including staff who were ' +
        'deactivated since it was made. Check the Staff list in Admin after the restart.',
    );
    channel.handlers.counter_login = () => admin;
    await click(get('signin-role-admin'));
    await submit('signin-form');
    expect(find('section-new-order')?.contains(get('restore-banner'))).toBe(true);
  });

  it('the top bar names the product, the role and the person', async () => {
    channel.handlers.counter_bootstrap = () => bootstrap({ authenticated: true, account: admin });
    await renderPage();
    const bar = get('topbar');
    expect(bar.textContent).toContain('Wexlo');
    expect(bar.textContent).toContain('Counter · Offline');
    expect(text('topbar-account')).toBe('Admin · Meera Joshi');
    expect(get('nav-new-order').getAttribute('aria-current')).toBe('page');
  });

  it('"Lock" signs out to the sign-in form', async () => {
    channel.handlers.counter_bootstrap = () => bootstrap({ authenticated: true, account: admin });
    await renderPage();
    channel.handlers.counter_lock = () => null;
    channel.handlers.counter_bootstrap = () => bootstrap();
    await click(get('lock-button'));
    expect(channel.names().slice(-2)).toStrictEqual(['counter_lock', 'counter_bootstrap']);
    expect(find('signin-form')).not.toBeNull();
    expect(find('topbar')).toBeNull();
  });

  it('a failed lock keeps the section and says why', async () => {
    channel.handlers.counter_bootstrap = () => bootstrap({ authenticated: true, account: admin });
    await renderPage();
    channel.handlers.counter_lock = fails('Counter session is unavailable.');
    await click(get('lock-button'));
    expect(text('alert-error')).toBe('The counter could not be locked: Counter session is unavailable.');
    expect(find('section-new-order')).not.toBeNull();
  });
});
