// The form that creates the first administrator of an empty database.

import { useEffect, useRef, useState } from 'preact/hooks';
import { PinField, SubmitButton, TextField } from '../forms';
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
        <TextField
          label="Administrator name"
          inputRef={nameField}
          value={fullName}
          onValue={setFullName}
          testId="setup-name"
        />
        <PinField label="PIN" value={pin} onValue={setPin} testId="setup-pin" />
        <PinField
          label="PIN again"
          inputRef={pinAgainField}
          value={pinAgain}
          onValue={setPinAgain}
          testId="setup-pin-again"
        />
        <SubmitButton disabled={busy} testId="setup-submit">
          Create administrator
        </SubmitButton>
      </form>
    </div>
  );
}
