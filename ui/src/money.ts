// Rupee amounts as people type them and as the program counts them (paise), without floating
// point: "150", "12.5" and "12.50" are whole texts of digits.

/** A typed rupee amount: up to 12 digits with up to 2 decimals, as paise; null when malformed. */
export function rupeesToPaise(text: string): number | null {
  const match = /^(\d{1,12})(?:\.(\d{1,2}))?$/.exec(text);
  if (!match) return null;
  const fraction = (match[2] ?? '').padEnd(2, '0');
  return Number(match[1]) * 100 + Number(fraction);
}

/** Paise as rupee text: whole rupees without decimals, else with two ("150", "12.50"). */
export function paiseToRupees(paise: number): string {
  const sign = paise < 0 ? '-' : '';
  const value = Math.abs(paise);
  const rupees = Math.floor(value / 100);
  const rest = value % 100;
  return rest === 0 ? `${sign}${rupees}` : `${sign}${rupees}.${String(rest).padStart(2, '0')}`;
}
