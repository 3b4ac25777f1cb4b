// The keyboard of the New order screen: the two shortcuts that save and preview from anywhere on
// it, and how the arrow keys move between the service buttons of the rate card, which Tab
// crosses in one step.

/** The parts of a key press that decide a shortcut. */
export type KeyPress = Pick<KeyboardEvent, 'key' | 'code' | 'ctrlKey' | 'altKey' | 'shiftKey' | 'metaKey'>;

export type Shortcut = 'save' | 'preview';

/** As shown on the buttons. */
export const kSaveKeys = 'Ctrl+Enter';
export const kPreviewKeys = 'Alt+P';
/** As `aria-keyshortcuts` names them. */
export const kSaveKeysAria = 'Control+Enter';
export const kPreviewKeysAria = 'Alt+P';

/**
 * The shortcut a key press asks for, if any. Neither chord edits text in a field: Enter with Ctrl
 * inserts nothing, and Alt with a letter types nothing. Alt+P is matched by the key's place as
 * well as by its letter, so it works while a Devanagari layout is active. Ctrl with Alt is left
 * alone: on many layouts that is AltGr, which types characters.
 */
export function shortcutOf(press: KeyPress): Shortcut | null {
  if (press.metaKey || press.shiftKey) return null;
  if (press.ctrlKey && !press.altKey && press.key === 'Enter') return 'save';
  if (press.altKey && !press.ctrlKey && (press.code === 'KeyP' || press.key.toLowerCase() === 'p')) {
    return 'preview';
  }
  return null;
}

/** A service button of the rate card: the garment card it is on and its place on that card. */
export interface CardPosition {
  card: number;
  button: number;
}

/**
 * Where an arrow key (or Home / End) moves from `at`, on cards holding `sizes[i]` buttons laid
 * out `columns` cards to a row; null for any other key or when there is nowhere to go.
 * Left and Right step through the buttons in reading order, across cards; Up and Down go to the
 * card above or below, to the button in the same place or its last one.
 */
export function moveOnRateCard(
  key: string,
  at: CardPosition,
  sizes: readonly number[],
  columns: number,
): CardPosition | null {
  const last = sizes.length - 1;
  if (last < 0) return null;
  const across = Math.max(1, Math.floor(columns));
  switch (key) {
    case 'ArrowRight':
      if (at.button + 1 < sizes[at.card]) return { card: at.card, button: at.button + 1 };
      return at.card < last ? { card: at.card + 1, button: 0 } : null;
    case 'ArrowLeft':
      if (at.button > 0) return { card: at.card, button: at.button - 1 };
      return at.card > 0 ? { card: at.card - 1, button: sizes[at.card - 1] - 1 } : null;
    case 'ArrowDown':
    case 'ArrowUp': {
      const card = key === 'ArrowDown' ? at.card + across : at.card - across;
      if (card < 0 || card > last) return null;
      return { card, button: Math.min(at.button, sizes[card] - 1) };
    }
    case 'Home':
      return { card: 0, button: 0 };
    case 'End':
      return { card: last, button: sizes[last] - 1 };
    default:
      return null;
  }
}
