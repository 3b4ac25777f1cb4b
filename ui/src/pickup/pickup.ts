// The rules of the pickup form of an order: what the customer may take, the amount to suggest,
// the checks before anything is sent, the button's words and the reuse of payment keys.

import { money, rupeesToPaise } from '../money';

/** One bill line of the saved-order view, as far as pickup needs it. */
export interface PickupLine {
  itemId: string;
  garment: string;
  service: string;
  quantity: number;
  lineTotalMinor: number;
  pieceCount: number;
  handedOverCount: number;
}

export type Method = 'cash' | 'upi' | 'card' | 'other' | 'split';

export const kMethods: readonly { value: Method; label: string }[] = [
  { value: 'cash', label: 'Cash' },
  { value: 'upi', label: 'UPI' },
  { value: 'card', label: 'Card' },
  { value: 'other', label: 'Other' },
  { value: 'split', label: 'Cash + UPI' },
];

export const kBadAmount = 'Enter the amount as a number such as 240 or 240.50.';
export const kBadSplit = 'Enter a positive Cash amount and a positive UPI amount.';
export const kNothingTicked = 'Tick what the customer is taking, or enter an amount.';


export function pieces(count: number): string {
  return count === 1 ? '1 piece' : `${count} pieces`;
}

/** Pieces of the line still at the shop. */
export function atShop(line: PickupLine): number {
  return Math.max(0, line.pieceCount - line.handedOverCount);
}

/** The lines that can still be ticked: those with pieces at the shop. */
export function openLines(lines: readonly PickupLine[]): PickupLine[] {
  return lines.filter((line) => atShop(line) > 0);
}

export function piecesTicked(lines: readonly PickupLine[], ticked: ReadonlySet<string>): number {
  return lines.filter((line) => ticked.has(line.itemId)).reduce((sum, line) => sum + atShop(line), 0);
}

/** Whether the ticked lines hold every piece still at the shop (and at least one is ticked). */
export function takesTheRest(lines: readonly PickupLine[], ticked: ReadonlySet<string>): boolean {
  const remaining = lines.reduce((sum, line) => sum + atShop(line), 0);
  const taken = piecesTicked(lines, ticked);
  return ticked.size > 0 && taken === remaining;
}

/** The amount the form suggests for what is ticked. */
export function suggestedAmount(
  lines: readonly PickupLine[],
  ticked: ReadonlySet<string>,
  totalMinor: number,
  balanceMinor: number,
): number {
  const chosen = lines.filter((line) => ticked.has(line.itemId) && atShop(line) > 0);
  if (chosen.length === 0 || balanceMinor <= 0) return 0;
  if (takesTheRest(lines, ticked)) return balanceMinor;
  const allLines = lines.reduce((sum, line) => sum + line.lineTotalMinor, 0);
  if (allLines <= 0) return 0;
  const share = chosen.reduce(
    (sum, line) => sum + (line.lineTotalMinor * atShop(line)) / line.pieceCount,
    0,
  );
  return Math.min(balanceMinor, Math.round((share * totalMinor) / allLines));
}

export interface PickupForm {
  method: Method;
  /** The amount field as shown: the typed text, or the suggestion until the cashier types. */
  amount: string;
  cash: string;
  upi: string;
  /** A split payment already saved for this pickup: only the item rules apply. */
  splitSaved: boolean;
}

export interface PickupPlan {
  error: string | null;
  /** Paise to take now, and for a split its two parts. */
  amountMinor: number;
  cashMinor: number;
  upiMinor: number;
  pieces: number;
  label: string;
}

function parse(text: string): number | null {
  const trimmed = text.trim();
  if (trimmed === '') return 0;
  return rupeesToPaise(trimmed);
}

/** The checks before sending, first failing one reported, and the button's words. */
export function planPickup(
  lines: readonly PickupLine[],
  ticked: ReadonlySet<string>,
  balanceMinor: number,
  form: PickupForm,
): PickupPlan {
  const balance = Math.max(0, balanceMinor);
  const count = piecesTicked(lines, ticked);
  const last = takesTheRest(lines, ticked);
  const plan: PickupPlan = { error: null, amountMinor: 0, cashMinor: 0, upiMinor: 0, pieces: count, label: '' };
  const split = form.method === 'split' && !form.splitSaved;
  if (split) {
    const cash = parse(form.cash);
    const upi = parse(form.upi);
    if (cash === null || upi === null) plan.error = kBadAmount;
    else if (cash <= 0 || upi <= 0) plan.error = kBadSplit;
    else if (cash + upi > balance)
      plan.error = `The combined amount cannot be more than the balance of ${money(balance)}.`;
    else if (last && cash + upi < balance)
      plan.error = `These are the last items: take the whole balance first (${money(balance - cash - upi)} more).`;
    if (cash !== null && upi !== null) {
      plan.cashMinor = cash;
      plan.upiMinor = upi;
      plan.amountMinor = cash + upi;
    }
  } else if (form.method === 'split') {
    if (count === 0) plan.error = kNothingTicked;
    else if (last && balance > 0)
      plan.error = `These are the last items: take the whole balance first (${money(balance)} more).`;
  } else {
    const amount = parse(form.amount);
    if (amount === null) plan.error = kBadAmount;
    else if (amount > balance) plan.error = `The amount cannot be more than the balance of ${money(balance)}.`;
    else if (amount === 0 && ticked.size === 0) plan.error = kNothingTicked;
    else if (last && amount < balance)
      plan.error = `These are the last items: take the whole balance first (${money(balance - amount)} more).`;
    if (amount !== null) plan.amountMinor = amount;
  }
  const handOver = count > 0 ? pieces(count) : '';
  if (split && plan.cashMinor > 0 && plan.upiMinor > 0) {
    plan.label = `Receive ${money(plan.cashMinor)} Cash + ${money(plan.upiMinor)} UPI`;
  } else if (!split && form.method !== 'split' && plan.amountMinor > 0) {
    plan.label = `Receive ${money(plan.amountMinor)}`;
  }
  if (plan.label !== '') plan.label += handOver ? ` and hand over ${handOver}` : '';
  else plan.label = handOver ? `Hand over ${handOver}` : 'Hand over';
  return plan;
}

/** The notice after a successful pickup. */
export function pickupNotice(parts: {
  receivedMinor: number;
  cashMinor?: number;
  upiMinor?: number;
  handedOver: number;
  collected: boolean;
}): string {
  const out: string[] = [];
  if (parts.cashMinor !== undefined && parts.upiMinor !== undefined) {
    out.push(
      `Received ${money(parts.receivedMinor)} (${money(parts.cashMinor)} Cash + ${money(parts.upiMinor)} UPI).`,
    );
  } else if (parts.receivedMinor > 0) {
    out.push(`Received ${money(parts.receivedMinor)}.`);
  }
  if (parts.handedOver > 0) out.push(`${pieces(parts.handedOver)} handed over.`);
  if (parts.collected) out.push('Order collected.');
  return out.join(' ');
}

/** A settlement payment's key: kept while the same order, amount and method are sent again. */
export interface SettlementKey {
  orderId: string;
  amountMinor: number;
  method: string;
  key: string;
}

export function settlementKey(
  previous: SettlementKey | null,
  orderId: string,
  amountMinor: number,
  method: string,
  newKey: () => string,
): SettlementKey {
  if (
    previous &&
    previous.orderId === orderId &&
    previous.amountMinor === amountMinor &&
    previous.method === method
  )
    return previous;
  return { orderId, amountMinor, method, key: newKey() };
}

/** Sentences after which a pending split is dropped, so the next attempt gets a new key. */
export const kSplitDropSentences: readonly string[] = [
  'The split payment cannot exceed the outstanding balance.',
  'Payments cannot be added to a cancelled order.',
  'Payments cannot be added to a trashed order.',
  'Order not found.',
];

/** "Cancelled", "Collected", "Part collected" or "Not collected". */
export function pickupState(order: {
  status: string;
  pieceCount: number;
  handedOverCount: number;
}): string {
  if (order.status === 'cancelled') return 'Cancelled';
  if (order.status === 'collected') return 'Collected';
  if (order.handedOverCount > 0 && order.handedOverCount < order.pieceCount) return 'Part collected';
  return 'Not collected';
}

/** The class that colours a pickup state: done, part done, still to do, or cancelled. */
export function stateClass(order: { status: string; pieceCount: number; handedOverCount: number }): string {
  const state = pickupState(order);
  if (state === 'Cancelled') return 'cancelled';
  if (state === 'Collected') return 'collected';
  return state === 'Part collected' ? 'part' : 'open';
}

/** A 12-digit bill number as its first eight digits and its last four: "20261219 0012". */
export function billNumber(number: string): string {
  return /^\d{12}$/.test(number) ? `${number.slice(0, 8)} ${number.slice(8)}` : number;
}

/**
 * The query a search sends for the text typed: a bill number copied as the screens show it
 * ("20261227 0002") is sent as the number itself, since the stored number has no space; any other
 * text goes as typed, trimmed.
 */
export function searchQuery(typed: string): string {
  const text = typed.trim();
  return /^\d{8} \d{4,}$/.test(text) ? text.replace(' ', '') : text;
}

const kStatusLabels: Readonly<Record<string, string>> = {
  received: 'Received',
  washing: 'Washing',
  drying: 'Drying',
  ironing: 'Ironing',
  quality_check: 'Quality check',
  packing: 'Packing',
  ready: 'Ready',
  collected: 'Collected',
  cancelled: 'Cancelled',
};

/** An order's work stage in words ("Quality check"); a stage this page does not know, as stored. */
export function statusLabel(status: string): string {
  return kStatusLabels[status] ?? status;
}

const kPaymentMethodLabels: Readonly<Record<string, string>> = {
  cash: 'Cash',
  upi: 'UPI',
  card: 'Card',
  bank_transfer: 'Bank transfer',
  // Only older payments carry it; no input takes it any more.
  credit: 'Credit',
  other: 'Other',
};

/** A stored payment method in words ("Bank transfer"); one this page does not know, as stored. */
export function paymentMethodLabel(method: string): string {
  return kPaymentMethodLabels[method] ?? method;
}

const kIstMs = 19_800_000;

/** A stored time (RFC 3339, or "YYYY-MM-DD HH:MM:SS" as UTC) as epoch milliseconds. */
export function storedTime(text: string): number | null {
  const sqlite = /^(\d{4}-\d{2}-\d{2}) (\d{2}:\d{2}:\d{2})$/.exec(text);
  const ms = Date.parse(sqlite ? `${sqlite[1]}T${sqlite[2]}Z` : text);
  return Number.isNaN(ms) ? null : ms;
}

/** The India Standard Time day ("YYYY-MM-DD") of a moment. */
export function istDay(ms: number): string {
  return new Date(ms + kIstMs).toISOString().slice(0, 10);
}

/** "05 Jan 2026 03:30 PM" in India Standard Time. */
export function istTime(text: string): string {
  const ms = storedTime(text);
  if (ms === null) return text;
  const d = new Date(ms + kIstMs);
  const months = ['Jan', 'Feb', 'Mar', 'Apr', 'May', 'Jun', 'Jul', 'Aug', 'Sep', 'Oct', 'Nov', 'Dec'];
  const hour = d.getUTCHours() % 12 === 0 ? 12 : d.getUTCHours() % 12;
  const two = (n: number) => String(n).padStart(2, '0');
  return `${two(d.getUTCDate())} ${months[d.getUTCMonth()]} ${d.getUTCFullYear()} ${two(hour)}:${two(
    d.getUTCMinutes(),
  )} ${d.getUTCHours() < 12 ? 'AM' : 'PM'}`;
}

/** The group heading of a day of receipt: "Today", "Yesterday" or the date. */
export function dayHeading(receivedAt: string, nowMs: number): string {
  const ms = storedTime(receivedAt);
  if (ms === null) return receivedAt;
  const day = istDay(ms);
  if (day === istDay(nowMs)) return 'Today';
  if (day === istDay(nowMs - 86_400_000)) return 'Yesterday';
  return day;
}
