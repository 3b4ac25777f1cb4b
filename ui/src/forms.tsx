// The form pieces that every screen draws alike: a labelled field of any kind (text, PIN, date,
// choice, several lines), described once by what it is, and the primary button that submits its
// form. Enter in a field submits through the form itself.

import type { ComponentChildren, Ref } from 'preact';

export interface Choice {
  value: string;
  label: string;
}

/** What a field is: its label, its kind of control and its limits. */
export interface FieldSpec {
  label: string;
  testId: string;
  /** A one-line text unless said otherwise. */
  kind?: 'text' | 'tel' | 'pin' | 'search' | 'date' | 'choice' | 'lines';
  /** The options of a choice. */
  options?: readonly Choice[];
  maxLength?: number;
  /** The latest date a date field offers. */
  max?: string;
  /** The id of a datalist whose entries the field suggests. */
  suggestions?: string;
  disabled?: boolean;
  /** The narrow field that sits inside a list row. */
  compact?: boolean;
}

interface FieldProps {
  spec: FieldSpec;
  value: string;
  onValue: (value: string) => void;
  /** For the form to move the cursor here: on opening, after a success, after a refusal. */
  inputRef?: Ref<HTMLInputElement>;
}

/** The options of a list of choices, for a list drawn outside a field. */
export function choiceOptions(options: readonly Choice[]) {
  return options.map((option) => (
    <option key={option.value} value={option.value}>
      {option.label}
    </option>
  ));
}

function Control({ spec, value, onValue, inputRef }: FieldProps) {
  const { kind = 'text', testId, disabled, maxLength } = spec;
  if (kind === 'choice') {
    return (
      <select
        value={value}
        disabled={disabled}
        onChange={(event) => onValue(event.currentTarget.value)}
        data-testid={testId}
      >
        {choiceOptions(spec.options ?? [])}
      </select>
    );
  }
  if (kind === 'lines') {
    return (
      <textarea
        value={value}
        disabled={disabled}
        maxLength={maxLength}
        onInput={(event) => onValue(event.currentTarget.value)}
        data-testid={testId}
      />
    );
  }
  // No field offers what was typed before: names and PINs are typed fresh at a shared counter.
  const common = {
    ref: inputRef,
    autocomplete: 'off',
    value,
    disabled,
    maxLength,
    onInput: (event: Event) => onValue((event.currentTarget as HTMLInputElement).value),
    'data-testid': testId,
  };
  // A PIN is hidden and brings up the number pad on a touch screen.
  if (kind === 'pin') return <input {...common} type="password" inputMode="numeric" />;
  return <input {...common} type={kind} max={spec.max} list={spec.suggestions} />;
}

/** One field with its label, the label tied to the control by enclosing it. */
export function Field(props: FieldProps) {
  return (
    <label class={props.spec.compact ? 'field compact' : 'field'}>
      <span>{props.spec.label}</span>
      <Control {...props} />
    </label>
  );
}

interface TextProps extends Omit<FieldProps, 'spec'> {
  label: string;
  testId: string;
  compact?: boolean;
}

export function TextField({ label, testId, compact, ...rest }: TextProps) {
  return <Field spec={{ label, testId, compact }} {...rest} />;
}

export function PinField({ label, testId, compact, ...rest }: TextProps) {
  return <Field spec={{ label, testId, compact, kind: 'pin' }} {...rest} />;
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
