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

/**
 * A program sentence as it reads inside a sentence of the page's own ("…failed: {}. Use…"): its
 * final full stop is dropped, so that exactly one stands where the two meet. Blanks after it go
 * too; anything else it ends with ("?", "…") stays.
 */
export function withinSentence(sentence: string): string {
  return sentence.trimEnd().replace(/\.+$/, '');
}
