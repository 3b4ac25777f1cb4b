// The sign-in form: pick one of the active accounts, type the PIN.

import { useEffect, useRef, useState } from 'preact/hooks';
import { PinField, SubmitButton } from '../forms';
import type { Account, Role } from '../types';
import { AlertLine } from './AlertLine';
import { isBusy, showsRestoreBanner, type ShellController, type ShellState } from './controller';
import { RestoreBanner } from './RestoreBanner';

interface Props {
  shell: ShellController;
  state: ShellState;
}

export function SignInForm({ shell, state }: Props) {
  const accounts = state.bootstrap?.accounts ?? [];
  // Most sign-ins are staff at the counter; an administrator alone picks the admin list.
  const [role, setRole] = useState<Role>(() =>
    accounts.some((account) => account.role === 'staff') ? 'staff' : 'admin',
  );
  const listed = accounts.filter((account) => account.role === role);
  const [chosenId, setChosenId] = useState<string | null>(null);
  const [pin, setPin] = useState('');
  const pinField = useRef<HTMLInputElement>(null);
  const firstAccount = useRef<HTMLButtonElement>(null);
  const busy = isBusy(state, 'login');

  // A single account needs no choosing; a choice that left the list is forgotten.
  const chosen: Account | undefined =
    listed.find((account) => account.id === chosenId) ??
    (listed.length === 1 ? listed[0] : undefined);

  useEffect(() => {
    if (chosen) pinField.current?.focus();
    else firstAccount.current?.focus();
    // Only when the list shown changes: typing must not move the cursor.
  }, [role, chosen?.id]);

  const choose = (account: Account) => {
    setChosenId(account.id);
    pinField.current?.focus();
  };

  const switchRole = (next: Role) => {
    if (next === role) return;
    setRole(next);
    setChosenId(null);
  };

  const submit = async (event: Event) => {
    event.preventDefault();
    if (busy || !chosen) return;
    const signedIn = await shell.login(chosen.id, pin);
    // After a refusal the PIN is selected, so the next digits replace it.
    if (!signedIn) pinField.current?.select();
  };

  return (
    <div class="centre">
      <form class="card signin" onSubmit={submit} data-testid="signin-form">
        <h1 class="product">Wexlo</h1>
        <p class="muted">Choose your name and enter your PIN.</p>
        {showsRestoreBanner(state) && <RestoreBanner />}
        <AlertLine error={state.error} notice={state.notice} />
        <div class="toggle" role="group">
          <button
            type="button"
            aria-pressed={role === 'staff'}
            onClick={() => switchRole('staff')}
            data-testid="signin-role-staff"
          >
            Staff login
          </button>
          <button
            type="button"
            aria-pressed={role === 'admin'}
            onClick={() => switchRole('admin')}
            data-testid="signin-role-admin"
          >
            Admin
          </button>
        </div>
        <div class="account-list" data-testid="signin-accounts">
          {listed.length === 0 && (
            <p class="muted" data-testid="signin-no-accounts">
              No active accounts of this kind.
            </p>
          )}
          {listed.map((account, index) => (
            <button
              key={account.id}
              type="button"
              class="account"
              ref={index === 0 ? firstAccount : undefined}
              aria-pressed={chosen?.id === account.id}
              onClick={() => choose(account)}
              data-testid="signin-account"
              data-account-id={account.id}
            >
              {account.fullName}
            </button>
          ))}
        </div>
        <PinField
          label="PIN"
          inputRef={pinField}
          value={pin}
          onValue={setPin}
          testId="signin-pin"
        />
        <SubmitButton disabled={busy || !chosen} testId="signin-submit">
          Sign in
        </SubmitButton>
        <button
          type="button"
          class="link"
          disabled={isBusy(state, 'bootstrap')}
          onClick={() => void shell.refreshAccounts()}
          data-testid="signin-refresh"
        >
          Refresh account list
        </button>
      </form>
    </div>
  );
}
