// The confirmation every Shop delete goes through: it names the record, asks why, and sends the
// delete only with a reason of 3 to 200 characters; and the screens' way of opening it.

import type { VNode } from 'preact';
import { useEffect, useRef, useState } from 'preact/hooks';
import { SubmitButton } from '../forms';
import type { ActionReport, ShellController } from '../shell/controller';
import { charCount } from './input';
import type { Runner } from './useRunner';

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

/** A record that can be deleted from a Shop screen. */
interface Deletable {
  id: string;
}

export interface Deletion<R extends Deletable> {
  /** The "Delete" button that opens the confirmation of `row`. */
  button(row: R, testId: string): VNode;
  /** The confirmation of `row` while it is the open one, naming the record as `name`. */
  confirmation(row: R, name: string): VNode | null;
  close(): void;
}

/**
 * Deleting the records of a screen, one confirmation open at a time: `send` deletes with the
 * checked reason and gives the notice; then the confirmation closes and `after` runs (the
 * reload), its failure joining the notice.
 */
export function useDeletion<R extends Deletable>(
  shell: ShellController,
  runner: Runner,
  send: (row: R, reason: string) => Promise<string>,
  after: (report: ActionReport) => Promise<void> | void,
): Deletion<R> {
  const [openId, setOpenId] = useState<string | null>(null);
  const close = () => setOpenId(null);
  const confirmation = (row: R, name: string) =>
    openId === row.id ? (
      <DeleteConfirmation
        name={name}
        busy={runner.busy('delete')}
        onConfirm={(reason) =>
          void runner.run(
            'delete',
            () => send(row, reason),
            async (report) => {
              close();
              await after(report);
            },
          )
        }
        onRefuse={(sentence) => shell.beginAction().fail(sentence)}
        onKeep={close}
      />
    ) : null;
  const button = (row: R, testId: string) => (
    <button type="button" class="danger" onClick={() => setOpenId(row.id)} data-testid={testId}>
      Delete
    </button>
  );
  return { button, confirmation, close };
}
