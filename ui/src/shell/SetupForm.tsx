// The form that creates the first administrator of an empty database.

import { useEffect, useRef, useState } from 'preact/hooks';
import { AlertLine } from './AlertLine';
import { isBusy, type ShellController, type ShellState } from './controller';

interface Props {
  shell: ShellController;
  state: ShellState;
}

export function SetupForm({ shell, state }: Props) {
  const [fullName, setFullName] = useState('');
  const [pin, setPin] = useState('');
  const [pinAgain, setPinAgain] = useState('');
  const nameField = useRef<HTMLInputElement>(null);
  const pinAgainField = useRef<HTMLInputElement>(null);
  const busy = isBusy(state, 'setup');

  useEffect(() => nameField.current?.focus(), []);

  const submit = async (event: Event) => {
    event.preventDefault();
    if (busy) return;
    const done = await shell.setupAdmin(fullName, pin, pinAgain);
    if (!done && pin !== pinAgain) pinAgainField.current?.select();
  };

  return (
    <div class="centre">
      <form class="card" onSubmit={submit} data-testid="setup-form">
        <h1 class="product">Set up Wexlo</h1>
        <p class="muted">Create the first named administrator account.</p>
        <AlertLine error={state.error} notice={state.notice} />
        <label class="field">
          <span>Administrator name</span>
          <input
            ref={nameField}
            type="text"
            autocomplete="off"
            value={fullName}
            onInput={(event) => setFullName(event.currentTarget.value)}
            data-testid="setup-name"
          />
        </label>
        <label class="field">
          <span>PIN</span>
          <input
            type="password"
            inputMode="numeric"
            autocomplete="off"
            value={pin}
            onInput={(event) => setPin(event.currentTarget.value)}
            data-testid="setup-pin"
          />
        </label>
        <label class="field">
          <span>PIN again</span>
          <input
            ref={pinAgainField}
            type="password"
            inputMode="numeric"
            autocomplete="off"
            value={pinAgain}
            onInput={(event) => setPinAgain(event.currentTarget.value)}
            data-testid="setup-pin-again"
          />
        </label>
        <button type="submit" class="primary" disabled={busy} data-testid="setup-submit">
          Create administrator
        </button>
      </form>
    </div>
  );
}
