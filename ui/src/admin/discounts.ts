// The discount forms' rules: a typed percentage as basis points, and back.

export const kBadPercent = 'Enter a percentage from 0 to 100 with at most two decimals.';
export const kDiscountSaved = 'Discount saved. It applies automatically to new orders.';
export const kAcknowledge = 'I understand this applies to every customer';
/** An active shop-wide discount above this needs the acknowledgement. */
export const kAcknowledgeAboveBp = 5000;

/** Up to three digits with up to two decimals, at most 100, as basis points; null otherwise. */
export function percentToBp(text: string): number | null {
  const match = /^(\d{1,3})(?:\.(\d{1,2}))?$/.exec(text.trim());
  if (!match) return null;
  const bp = Number(match[1]) * 100 + Number((match[2] ?? '').padEnd(2, '0'));
  return bp > 10000 ? null : bp;
}

/** Basis points as a percentage text with at most two decimals ("12.5", "100"). */
export function bpToPercent(bp: number): string {
  const whole = Math.floor(bp / 100);
  const rest = bp % 100;
  if (rest === 0) return String(whole);
  return `${whole}.${String(rest).padStart(2, '0').replace(/0$/, '')}`;
}

export function needsAcknowledgement(bp: number | null, active: boolean): boolean {
  return active && bp !== null && bp > kAcknowledgeAboveBp;
}

export interface DiscountRule {
  id: string;
  scope: 'all' | 'customer';
  customerId: string | null;
  customerName: string | null;
  customerPhone: string | null;
  percentBp: number;
  label: string;
  active: boolean;
}
