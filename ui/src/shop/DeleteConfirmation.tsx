// The confirmation every Shop delete goes through: it names the record, asks why, and sends the
// delete only with a reason of 3 to 200 characters.

import { useEffect, useRef, useState } from 'preact/hooks';
import { SubmitButton } from '../forms';
import { charCount } from './input';

export const kReasonNeeded = 'Enter a reason of 3 to 200 characters.';

export function deleteQuestion(name: string): string {
  return `Delete ${name}? This is recorded in the audit trail.`;
}

/** The trimmed reason, or null when it is too short or too long. */
export function checkedReason(text: string): string | null {
  const trimmed = text.trim();
  const count = charCount(trimmed);
  return count >= 3 && count <= 200 ? trimmed : null;
}

interface Props {
  /** How the record is named in the question. */
  name: string;
  busy: boolean;
  /** Sends the delete with the trimmed reason. */
  onConfirm: (reason: string) => void;
  /** A reason that does not pass, for the alert line; nothing is sent. */
  onRefuse: (sentence: string) => void;
  onKeep: () => void;
}

export function DeleteConfirmation({ name, busy, onConfirm, onRefuse, onKeep }: Props) {
  const [reason, setReason] = useState('');
  const field = useRef<HTMLInputElement>(null);
  useEffect(() => field.current?.focus(), []);

  const confirm = (event: Event) => {
    event.preventDefault();
    const checked = checkedReason(reason);
    if (checked === null) onRefuse(kReasonNeeded);
    else onConfirm(checked);
  };

  return (
    <form class="delete-confirm" aria-label="Confirm delete" onSubmit={confirm} data-testid="delete-confirm">
      <p data-testid="delete-question">{deleteQuestion(name)}</p>
      <label class="field">
        <span>Reason</span>
        <input
          ref={field}
          type="text"
          autocomplete="off"
          value={reason}
          onInput={(event) => setReason(event.currentTarget.value)}
          data-testid="delete-reason"
        />
      </label>
      <SubmitButton disabled={busy} testId="delete-confirm-submit">
        Confirm delete
      </SubmitButton>
      <button type="button" onClick={onKeep} data-testid="delete-keep">
        Keep
      </button>
    </form>
  );
}

interface RowDeleteProps extends Props {
  /** Whether this row's confirmation is the one shown. */
  open: boolean;
  onOpen: () => void;
  /** The test id of the row's Delete button. */
  testId: string;
}

/** A list row's "Delete" button, which turns into the confirmation while it is open. */
export function RowDelete({ open, onOpen, testId, ...confirmation }: RowDeleteProps) {
  if (open) return <DeleteConfirmation {...confirmation} />;
  return (
    <button type="button" class="danger" onClick={onOpen} data-testid={testId}>
      Delete
    </button>
  );
}
