import { describe, expect, it } from 'vitest';
import { moveOnRateCard, shortcutOf, type KeyPress } from './keys';

function press(key: string, patch: Partial<KeyPress> = {}): KeyPress {
  return { key, code: '', ctrlKey: false, altKey: false, shiftKey: false, metaKey: false, ...patch };
}

describe('shortcuts', () => {
  it.each([
    { what: 'Ctrl+Enter', key: press('Enter', { ctrlKey: true, code: 'Enter' }), want: 'save' },
    { what: 'Ctrl+Enter on the keypad', key: press('Enter', { ctrlKey: true, code: 'NumpadEnter' }), want: 'save' },
    { what: 'Alt+P', key: press('p', { altKey: true, code: 'KeyP' }), want: 'preview' },
    // A Devanagari layout gives another character for the same key.
    { what: 'Alt+P on a Marathi layout', key: press('च', { altKey: true, code: 'KeyP' }), want: 'preview' },
    { what: 'Alt+P where the layout moves the letter', key: press('p', { altKey: true, code: 'KeyR' }), want: 'preview' },
    { what: 'Enter alone', key: press('Enter', { code: 'Enter' }), want: null },
    { what: 'Shift+Ctrl+Enter', key: press('Enter', { ctrlKey: true, shiftKey: true }), want: null },
    { what: 'Ctrl+Alt+Enter', key: press('Enter', { ctrlKey: true, altKey: true }), want: null },
    { what: 'a typed p', key: press('p', { code: 'KeyP' }), want: null },
    { what: 'AltGr+P, which types a character', key: press('p', { ctrlKey: true, altKey: true, code: 'KeyP' }), want: null },
    { what: 'Ctrl+P', key: press('p', { ctrlKey: true, code: 'KeyP' }), want: null },
    { what: 'Alt+Shift+P', key: press('P', { altKey: true, shiftKey: true, code: 'KeyP' }), want: null },
    { what: 'Super+Enter', key: press('Enter', { metaKey: true }), want: null },
  ])('$what', ({ key, want }) => {
    expect(shortcutOf(key)).toBe(want);
  });
});

describe('moving on the rate card', () => {
  // Five garment cards, three to a row:   [3 buttons] [1] [2]
  //                                       [2]         [4]
  const sizes = [3, 1, 2, 2, 4];
  it.each([
    { key: 'ArrowRight', from: [0, 0], to: [0, 1] },
    { key: 'ArrowRight', from: [0, 2], to: [1, 0] },
    { key: 'ArrowRight', from: [4, 3], to: null },
    { key: 'ArrowLeft', from: [1, 0], to: [0, 2] },
    { key: 'ArrowLeft', from: [0, 0], to: null },
    { key: 'ArrowDown', from: [0, 2], to: [3, 1] },
    { key: 'ArrowDown', from: [1, 0], to: [4, 0] },
    { key: 'ArrowDown', from: [2, 1], to: null },
    { key: 'ArrowUp', from: [4, 3], to: [1, 0] },
    { key: 'ArrowUp', from: [1, 0], to: null },
    { key: 'Home', from: [3, 1], to: [0, 0] },
    { key: 'End', from: [0, 0], to: [4, 3] },
    { key: 'Enter', from: [0, 0], to: null },
  ])('$key from $from', ({ key, from, to }) => {
    const moved = moveOnRateCard(key, { card: from[0], button: from[1] }, sizes, 3);
    expect(moved).toStrictEqual(to === null ? null : { card: to[0], button: to[1] });
  });

  it('has nowhere to go on an empty card, and counts a grid it cannot measure as one column', () => {
    expect(moveOnRateCard('Home', { card: 0, button: 0 }, [], 3)).toBeNull();
    expect(moveOnRateCard('ArrowDown', { card: 0, button: 1 }, sizes, 0)).toStrictEqual({ card: 1, button: 0 });
  });
});
