// The form a Shop screen adds or edits a record with: its fields, described by the screen, drawn
// in one shape, with the submit button and, where the form can be closed, "Cancel".

import type { ComponentChildren } from 'preact';
import { Field, SubmitButton, type FieldSpec } from '../forms';

/** A field of the form, holding the draft's text under `key`. */
export interface FormField<D> extends FieldSpec {
  key: keyof D & string;
}

interface Props<D> {
  testId: string;
  title?: string;
  fields: readonly FormField<D>[];
  draft: D;
  onDraft: (draft: D) => void;
  onSubmit: () => void;
  submit: { label: string; testId: string; busy: boolean };
  cancel?: { testId: string; onCancel: () => void };
  /** Said under the title, before the fields. */
  note?: ComponentChildren;
  /** The narrow form that sits inside a list row. */
  inline?: boolean;
}

export function RecordForm<D extends { [K in keyof D]: string }>(props: Props<D>) {
  const { testId, title, fields, draft, onDraft, submit, cancel, note, inline } = props;
  return (
    <form
      class={inline ? 'inline-form' : 'record-form'}
      onSubmit={(event) => {
        event.preventDefault();
        props.onSubmit();
      }}
      data-testid={testId}
    >
      {title !== undefined && <h2>{title}</h2>}
      {note}
      {fields.map((field) => (
        <Field
          key={field.key}
          spec={inline ? { ...field, compact: true } : field}
          value={draft[field.key]}
          onValue={(value) => onDraft({ ...draft, [field.key]: value })}
        />
      ))}
      <SubmitButton disabled={submit.busy} testId={submit.testId}>
        {submit.label}
      </SubmitButton>
      {cancel && (
        <button type="button" onClick={cancel.onCancel} data-testid={cancel.testId}>
          Cancel
        </button>
      )}
    </form>
  );
}
