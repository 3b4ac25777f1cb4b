import { act } from 'preact/test-utils';
import { afterEach, beforeEach, describe, expect, it } from 'vitest';
import { admin, bootstrapWith, ravi } from '../testing/accounts';
import { deferred, FakeChannel, fails, removeChannel } from '../testing/fakeChannel';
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

const zoya: Account = { id: 's-2', fullName: 'Zoya Khan', role: 'staff', active: false };
const bootstrap = bootstrapWith([admin, ravi]);

let channel: FakeChannel;
let listed: Account[];

beforeEach(() => {
  channel = new FakeChannel().install();
  listed = [admin, ravi, zoya];
  channel.handlers.counter_bootstrap = () => bootstrap({ authenticated: true, account: admin });
  channel.handlers.counter_list_staff = () => listed;
});
afterEach(() => {
  unmountPage();
  removeChannel();
});

/** The page with the Admin section on its Staff tab. */
async function renderStaffTab() {
  const shell = await renderPage();
  await act(() => shell.navigate('admin'));
  await click(get('admin-tab-staff'));
  await flush();
  return shell;
}

function row(account: Account): HTMLElement {
  const found = all('staff-row').find((element) => element.dataset.accountId === account.id);
  if (!found) throw new Error(`No row for ${account.fullName}`);
  return found;
}

function sent(name: string) {
  return channel.commands().filter(([command]) => command === name);
}

describe('staff list', () => {
  it('opens on the Staff tab and lists only staff, with their state', async () => {
    await renderStaffTab();
    expect(get('admin-tab-staff').getAttribute('aria-selected')).toBe('true');
    expect(sent('counter_list_staff')).toStrictEqual([['counter_list_staff', {}]]);
    expect(all('staff-name').map((name) => name.textContent)).toStrictEqual([
      'Ravi Patil',
      'Zoya Khan',
    ]);
    expect(text('staff-status', row(ravi))).toBe('Active');
    expect(text('staff-toggle-active', row(ravi))).toBe('Deactivate');
    expect(text('staff-status', row(zoya))).toBe('Inactive');
    expect(text('staff-toggle-active', row(zoya))).toBe('Activate');
    expect(focusedTestId()).toBe('staff-create-name');
  });

  it('a failed list shows its sentence', async () => {
    channel.handlers.counter_list_staff = fails('Administrator access is required.');
    await renderStaffTab();
    expect(text('alert-error')).toBe('Administrator access is required.');
    expect(all('staff-row')).toStrictEqual([]);
  });
});

describe('creating staff', () => {
  it('sends the name and PIN as typed, then lists again', async () => {
    await renderStaffTab();
    const added: Account = { id: 's-3', fullName: 'Asha Rao', role: 'staff', active: true };
    channel.handlers.counter_create_staff = () => {
      listed = [...listed, added];
      return added;
    };
    await type('staff-create-name', '  Asha Rao ');
    await type('staff-create-pin', '0707');
    await submit('staff-create-form');
    expect(sent('counter_create_staff')).toStrictEqual([
      ['counter_create_staff', { input: { fullName: '  Asha Rao ', pin: '0707' } }],
    ]);
    expect(channel.names().at(-1)).toBe('counter_list_staff');
    expect(text('alert-notice')).toBe('Staff account created.');
    expect(all('staff-name').map((name) => name.textContent)).toContain('Asha Rao');
    expect((get('staff-create-name') as HTMLInputElement).value).toBe('');
    expect((get('staff-create-pin') as HTMLInputElement).value).toBe('');
    expect(focusedTestId()).toBe('staff-create-name');
  });

  it('a refusal keeps what was typed and shows the sentence', async () => {
    await renderStaffTab();
    channel.handlers.counter_create_staff = fails('PIN must contain 4 to 8 digits.');
    await type('staff-create-name', 'Asha Rao');
    await type('staff-create-pin', '12');
    await submit('staff-create-form');
    expect(text('alert-error')).toBe('PIN must contain 4 to 8 digits.');
    expect(find('alert-notice')).toBeNull();
    expect((get('staff-create-name') as HTMLInputElement).value).toBe('Asha Rao');
    expect((get('staff-create-pin') as HTMLInputElement).value).toBe('12');
    expect(sent('counter_list_staff')).toHaveLength(1);
  });

  it('the button is disabled while the call runs, and Enter again sends nothing', async () => {
    await renderStaffTab();
    const answer = deferred<Account>();
    channel.handlers.counter_create_staff = () => answer.promise;
    await type('staff-create-name', 'Asha Rao');
    await type('staff-create-pin', '0707');
    await submit('staff-create-form');
    expect((get('staff-create-submit') as HTMLButtonElement).disabled).toBe(true);
    await submit('staff-create-form');
    answer.resolve({ id: 's-3', fullName: 'Asha Rao', role: 'staff', active: true });
    await flush();
    expect(sent('counter_create_staff')).toHaveLength(1);
    expect((get('staff-create-submit') as HTMLButtonElement).disabled).toBe(false);
  });

  it('a success whose new list fails shows both the notice and the failure', async () => {
    await renderStaffTab();
    channel.handlers.counter_create_staff = () => ravi;
    channel.handlers.counter_list_staff = fails('Local counter database error: busy');
    await type('staff-create-name', 'Asha Rao');
    await type('staff-create-pin', '0707');
    await submit('staff-create-form');
    expect(text('alert-notice')).toBe('Staff account created.');
    expect(text('alert-error')).toBe('Local counter database error: busy');
  });
});

describe('switching an account off and on', () => {
  const cases = [
    { account: ravi, active: false, notice: 'Ravi Patil can no longer sign in.' },
    { account: zoya, active: true, notice: 'Zoya Khan can sign in again.' },
  ];
  it.each(cases)('$account.fullName → active $active', async ({ account, active, notice }) => {
    await renderStaffTab();
    channel.handlers.counter_set_staff_active = () => {
      listed = listed.map((each) => (each.id === account.id ? { ...each, active } : each));
      return null;
    };
    await click(get('staff-toggle-active', row(account)));
    expect(sent('counter_set_staff_active')).toStrictEqual([
      ['counter_set_staff_active', { userId: account.id, active }],
    ]);
    expect(text('alert-notice')).toBe(notice);
    expect(text('staff-status', row(account))).toBe(active ? 'Active' : 'Inactive');
  });

  it('a refusal shows the sentence and leaves the list', async () => {
    await renderStaffTab();
    channel.handlers.counter_set_staff_active = fails('Staff account not found.');
    await click(get('staff-toggle-active', row(ravi)));
    expect(text('alert-error')).toBe('Staff account not found.');
    expect(text('staff-status', row(ravi))).toBe('Active');
  });
});

describe('resetting a PIN', () => {
  it('opens a PIN field on the row and sends the PIN as typed', async () => {
    await renderStaffTab();
    channel.handlers.counter_reset_staff_pin = () => null;
    await click(get('staff-reset-pin', row(ravi)));
    expect(focusedTestId()).toBe('staff-reset-pin-input');
    await type('staff-reset-pin-input', '4321', row(ravi));
    await submit('staff-reset-pin-form', row(ravi));
    expect(sent('counter_reset_staff_pin')).toStrictEqual([
      ['counter_reset_staff_pin', { userId: 's-1', pin: '4321' }],
    ]);
    expect(text('alert-notice')).toBe('New PIN saved for Ravi Patil.');
    expect(find('staff-reset-pin-form')).toBeNull();
    expect(channel.names().at(-1)).toBe('counter_list_staff');
  });

  it('a refused PIN keeps the field open with what was typed', async () => {
    await renderStaffTab();
    channel.handlers.counter_reset_staff_pin = fails('PIN must contain 4 to 8 digits.');
    await click(get('staff-reset-pin', row(zoya)));
    await type('staff-reset-pin-input', '12a4', row(zoya));
    await submit('staff-reset-pin-form', row(zoya));
    expect(text('alert-error')).toBe('PIN must contain 4 to 8 digits.');
    expect((get('staff-reset-pin-input', row(zoya)) as HTMLInputElement).value).toBe('12a4');
  });

  it('"Cancel" closes the field without a call', async () => {
    await renderStaffTab();
    await click(get('staff-reset-pin', row(ravi)));
    await click(get('staff-reset-pin-cancel', row(ravi)));
    expect(find('staff-reset-pin-form')).toBeNull();
    expect(sent('counter_reset_staff_pin')).toStrictEqual([]);
  });
});

describe('after locking', () => {
  it('a staff answer that arrives after the lock is not shown to the next person', async () => {
    await renderStaffTab();
    const answer = deferred<null>();
    channel.handlers.counter_set_staff_active = () => answer.promise;
    await click(get('staff-toggle-active', row(ravi)));
    channel.handlers.counter_lock = () => null;
    channel.handlers.counter_bootstrap = () => bootstrap();
    await click(get('lock-button'));
    answer.resolve(null);
    await flush();
    expect(find('signin-form')).not.toBeNull();
    expect(find('alert-notice')).toBeNull();
  });
});
