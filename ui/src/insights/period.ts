// Shop dates and sales periods as the insight screens use them: the shop's date is the UTC time
// plus 330 minutes, and a period is sent as shop date and time "YYYY-MM-DDTHH:MM", the end
// excluded.

export type PeriodPreset = 'today' | 'yesterday' | 'last7' | 'month' | 'custom';
export type Bucket = 'hour' | 'day' | 'month';

export const kChooseBounds = 'Choose a start and an end date and time.';
export const kEndAfterStart = 'The end must be after the start.';
export const kTenYears = 'Choose a range of at most 10 years.';

const kShopOffsetMinutes = 330;
const kDayMs = 86_400_000;

/** A calendar date as days since 1970-01-01. */
function dayNumber(date: string): number | null {
  const match = /^(\d{4})-(\d{2})-(\d{2})$/.exec(date);
  if (!match) return null;
  const [year, month, day] = [Number(match[1]), Number(match[2]), Number(match[3])];
  const ms = Date.UTC(year, month - 1, day);
  const back = new Date(ms);
  if (back.getUTCFullYear() !== year || back.getUTCMonth() !== month - 1 || back.getUTCDate() !== day) {
    return null;
  }
  return Math.round(ms / kDayMs);
}

function dateOf(day: number): string {
  return new Date(day * kDayMs).toISOString().slice(0, 10);
}

/** The shop's date of an instant: UTC plus 5 hours 30 minutes. */
export function shopDate(now: Date): string {
  return new Date(now.getTime() + kShopOffsetMinutes * 60_000).toISOString().slice(0, 10);
}

export function addDays(date: string, days: number): string {
  const day = dayNumber(date);
  return day === null ? date : dateOf(day + days);
}

export function monthStart(date: string): string {
  return `${date.slice(0, 8)}01`;
}

export function nextMonthStart(date: string): string {
  const year = Number(date.slice(0, 4));
  const month = Number(date.slice(5, 7));
  return month === 12 ? `${year + 1}-01-01` : `${year}-${String(month + 1).padStart(2, '0')}-01`;
}

export interface Range {
  from: string;
  to: string;
}

/** The bounds of a preset period on the shop day `today`, all at 00:00. */
export function presetRange(preset: Exclude<PeriodPreset, 'custom'>, today: string): Range {
  const at = (date: string) => `${date}T00:00`;
  switch (preset) {
    case 'today':
      return { from: at(today), to: at(addDays(today, 1)) };
    case 'yesterday':
      return { from: at(addDays(today, -1)), to: at(today) };
    case 'last7':
      return { from: at(addDays(today, -6)), to: at(addDays(today, 1)) };
    case 'month':
      return { from: at(monthStart(today)), to: at(nextMonthStart(today)) };
  }
}

/** Minutes since 1970 of a shop date and time, or null when it is not one. */
export function minutesOf(text: string): number | null {
  const match = /^(\d{4}-\d{2}-\d{2})T(\d{2}):(\d{2})$/.exec(text);
  if (!match) return null;
  const day = dayNumber(match[1]);
  const hours = Number(match[2]);
  const minutes = Number(match[3]);
  if (day === null || hours > 23 || minutes > 59) return null;
  return day * 1440 + hours * 60 + minutes;
}

/** The period's refusal, checked before any call; null when it may be sent. */
export function periodProblem(range: Range): string | null {
  const from = minutesOf(range.from);
  const to = minutesOf(range.to);
  if (from === null || to === null) return kChooseBounds;
  if (to <= from) return kEndAfterStart;
  if (to - from > 3660 * 1440) return kTenYears;
  return null;
}

/** The buckets a period of this many minutes may be drawn in. */
export function allowedBuckets(minutes: number): Bucket[] {
  const buckets: Bucket[] = [];
  if (minutes <= 31 * 1440) buckets.push('hour');
  if (minutes <= 366 * 1440) buckets.push('day');
  if (minutes <= 3660 * 1440) buckets.push('month');
  return buckets;
}

/** The bucket to draw: the chosen one while the period allows it, else the period's default. */
export function bucketFor(minutes: number, chosen: Bucket | null): Bucket {
  if (chosen !== null && allowedBuckets(minutes).includes(chosen)) return chosen;
  if (minutes <= 2 * 1440) return 'hour';
  if (minutes <= 92 * 1440) return 'day';
  return 'month';
}

// The reports show money as every other screen does.
export { money } from '../money';

/** "Showing 26 to 50 of 120". */
export function showing(offset: number, count: number, total: number): string {
  if (total === 0 || count === 0) return `Showing 0 to 0 of ${total}`;
  return `Showing ${offset + 1} to ${offset + count} of ${total}`;
}
