// What the Shop screens read from typed text: the shop's date, rupee amounts as paise, stock
// quantities, and optional texts that are left out of a request when empty. Money is shown
// through `money()` of ../money, as on every other screen.

import { rupeesToPaise } from '../money';

/** The shop's date (India time, UTC + 5:30) as year-month-day. */
export function shopToday(now: Date = new Date()): string {
  return new Date(now.getTime() + 330 * 60_000).toISOString().slice(0, 10);
}

/** The first day of the shop's current month, year-month-day. */
export function firstOfMonth(now: Date = new Date()): string {
  return `${shopToday(now).slice(0, 8)}01`;
}

const kQuantity = /^\d{1,7}(?:\.\d{1,3})?$/;

/** A stock quantity of up to 7 digits and 3 decimals; null when it is not one. */
export function parseQuantity(text: string): number | null {
  const trimmed = text.trim();
  return kQuantity.test(trimmed) ? Number(trimmed) : null;
}

/** A typed rupee amount (blanks around it allowed) as paise; null when it is not one. */
export function typedRupees(text: string): number | null {
  return rupeesToPaise(text.trim());
}

/**
 * The trimmed texts of `fields`, with every empty one left out: the request carries only what was
 * typed.
 */
export function presentTexts<K extends string>(
  fields: Record<K, string>,
): Partial<Record<K, string>> {
  const out: Partial<Record<K, string>> = {};
  for (const key of Object.keys(fields) as K[]) {
    const trimmed = fields[key].trim();
    if (trimmed !== '') out[key] = trimmed;
  }
  return out;
}

/** Characters as the program counts them (Unicode scalar values). */
export function charCount(text: string): number {
  return [...text].length;
}
