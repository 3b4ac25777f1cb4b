// The form pieces that every screen draws alike: a labelled name field, a labelled PIN field and
// the primary button that submits its form. Enter in a field submits through the form itself.

import type { ComponentChildren, Ref } from 'preact';

interface FieldProps {
  label: string;
  value: string;
  onValue: (value: string) => void;
  testId: string;
  /** For the form to move the cursor here: on opening, after a success, after a refusal. */
  inputRef?: Ref<HTMLInputElement>;
  /** The narrow field that sits inside a list row. */
  compact?: boolean;
}

// A PIN is hidden and brings up the number pad on a touch screen. Neither kind offers what was
// typed before: names and PINs are typed fresh at a shared counter.
const kText = { type: 'text' } as const;
const kPin = { type: 'password', inputMode: 'numeric' } as const;

function LabelledInput(props: FieldProps & { kind: typeof kText | typeof kPin }) {
  const { label, value, onValue, testId, inputRef, compact, kind } = props;
  return (
    <label class={compact ? 'field compact' : 'field'}>
      <span>{label}</span>
      <input
        ref={inputRef}
        {...kind}
        autocomplete="off"
        value={value}
        onInput={(event) => onValue(event.currentTarget.value)}
        data-testid={testId}
      />
    </label>
  );
}

export function TextField(props: FieldProps) {
  return <LabelledInput {...props} kind={kText} />;
}

export function PinField(props: FieldProps) {
  return <LabelledInput {...props} kind={kPin} />;
}

interface SubmitProps {
  /** While the form's call runs, or while the form lacks what it needs. */
  disabled: boolean;
  testId: string;
  children: ComponentChildren;
}

export function SubmitButton({ disabled, testId, children }: SubmitProps) {
  return (
    <button type="submit" class="primary" disabled={disabled} data-testid={testId}>
      {children}
    </button>
  );
}
