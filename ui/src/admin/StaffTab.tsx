// The Staff tab of Admin: the staff accounts, creating one, switching one off or on, and giving
// one a new PIN.

import { useEffect, useRef, useState } from 'preact/hooks';
import { invoke } from '../bridge';
import { PinField, SubmitButton, TextField } from '../forms';
import type { ScreenProps } from '../screens';
import type { ActionReport } from '../shell/controller';
import type { Account } from '../types';

export const kStaffCreated = 'Staff account created.';

export function activityChanged(account: Account, active: boolean): string {
  return active
    ? `${account.fullName} can sign in again.`
    : `${account.fullName} can no longer sign in.`;
}

export function pinSaved(account: Account): string {
  return `New PIN saved for ${account.fullName}.`;
}

export function StaffTab({ shell }: ScreenProps) {
  const [accounts, setAccounts] = useState<Account[] | null>(null);
  const [pending, setPending] = useState<ReadonlySet<string>>(new Set());
  const [fullName, setFullName] = useState('');
  const [pin, setPin] = useState('');
  const [resetFor, setResetFor] = useState<string | null>(null);
  const [resetPin, setResetPin] = useState('');
  const nameField = useRef<HTMLInputElement>(null);
  const resetField = useRef<HTMLInputElement>(null);
  // Only the newest list answer is shown, whatever order the answers arrive in.
  const listRequest = useRef(0);

  // The ref answers a second press that comes before the disabled button is drawn.
  const running = useRef(new Set<string>());
  const runs = (key: string) => pending.has(key);
  const mark = (key: string, busy: boolean) => {
    if (busy) running.current.add(key);
    else running.current.delete(key);
    setPending(new Set(running.current));
  };

  const reload = async (report: ActionReport) => {
    const request = ++listRequest.current;
    try {
      const listed = await invoke<Account[]>('counter_list_staff');
      if (report.current() && request === listRequest.current) setAccounts(listed);
    } catch (failure) {
      report.fail(failure);
    }
  };

  // A call of this tab: one at a time per button, the list reloaded after a success.
  const run = async (key: string, call: () => Promise<string>, after?: () => void) => {
    if (running.current.has(key)) return;
    const report = shell.beginAction();
    mark(key, true);
    try {
      const notice = await call();
      report.notify(notice);
      after?.();
    } catch (failure) {
      report.fail(failure);
      return;
    } finally {
      mark(key, false);
    }
    await reload(report);
  };

  useEffect(() => {
    void reload(shell.beginAction());
    nameField.current?.focus();
  }, []);

  useEffect(() => {
    if (resetFor !== null) resetField.current?.focus();
  }, [resetFor]);

  const create = (event: Event) => {
    event.preventDefault();
    void run(
      'create',
      async () => {
        await invoke('counter_create_staff', { input: { fullName, pin } });
        return kStaffCreated;
      },
      () => {
        setFullName('');
        setPin('');
        nameField.current?.focus();
      },
    );
  };

  const toggleActive = (account: Account) =>
    void run(`active:${account.id}`, async () => {
      const active = !account.active;
      await invoke('counter_set_staff_active', { userId: account.id, active });
      return activityChanged(account, active);
    });

  const openReset = (account: Account) => {
    setResetFor(account.id);
    setResetPin('');
  };

  const submitReset = (event: Event, account: Account) => {
    event.preventDefault();
    void run(
      `pin:${account.id}`,
      async () => {
        await invoke('counter_reset_staff_pin', { userId: account.id, pin: resetPin });
        return pinSaved(account);
      },
      () => {
        setResetFor(null);
        setResetPin('');
      },
    );
  };

  const staff = (accounts ?? []).filter((account) => account.role === 'staff');

  return (
    <div class="staff">
      <form class="inline-form" onSubmit={create} data-testid="staff-create-form">
        <h2>Create staff</h2>
        <TextField
          label="Full name"
          inputRef={nameField}
          value={fullName}
          onValue={setFullName}
          testId="staff-create-name"
        />
        <PinField label="PIN" value={pin} onValue={setPin} testId="staff-create-pin" />
        <SubmitButton disabled={runs('create')} testId="staff-create-submit">
          Create staff
        </SubmitButton>
      </form>

      <h2>Staff accounts</h2>
      {accounts !== null && staff.length === 0 && (
        <p class="muted" data-testid="staff-empty">
          No staff accounts yet.
        </p>
      )}
      <ul class="staff-list" data-testid="staff-list">
        {staff.map((account) => (
          <li
            key={account.id}
            class="staff-row"
            data-testid="staff-row"
            data-account-id={account.id}
          >
            <span class="staff-name" data-testid="staff-name">
              {account.fullName}
            </span>
            <span
              class={account.active ? 'state active' : 'state inactive'}
              data-testid="staff-status"
            >
              {account.active ? 'Active' : 'Inactive'}
            </span>
            <button
              type="button"
              disabled={runs(`active:${account.id}`)}
              onClick={() => toggleActive(account)}
              data-testid="staff-toggle-active"
            >
              {account.active ? 'Deactivate' : 'Activate'}
            </button>
            {resetFor === account.id ? (
              <form
                class="reset-pin"
                onSubmit={(event) => submitReset(event, account)}
                data-testid="staff-reset-pin-form"
              >
                <PinField
                  label="New PIN"
                  compact
                  inputRef={resetField}
                  value={resetPin}
                  onValue={setResetPin}
                  testId="staff-reset-pin-input"
                />
                <SubmitButton disabled={runs(`pin:${account.id}`)} testId="staff-reset-pin-submit">
                  Save PIN
                </SubmitButton>
                <button
                  type="button"
                  onClick={() => setResetFor(null)}
                  data-testid="staff-reset-pin-cancel"
                >
                  Cancel
                </button>
              </form>
            ) : (
              <button
                type="button"
                onClick={() => openReset(account)}
                data-testid="staff-reset-pin"
              >
                Reset PIN
              </button>
            )}
          </li>
        ))}
      </ul>
    </div>
  );
}
