// The sentence a failed call shows to the user.

export const kSomethingWentWrong = 'Something went wrong.';

/**
 * Commands fail with one sentence meant for the user, shown unchanged. Anything that carries no
 * such sentence (an empty text, a reply the page could not read, a thrown non-error) gets the
 * generic one, so the alert line is never blank.
 */
export function failureMessage(failure: unknown): string {
  const text =
    typeof failure === 'string' ? failure : failure instanceof Error ? failure.message : '';
  return text.trim() === '' ? kSomethingWentWrong : text;
}
