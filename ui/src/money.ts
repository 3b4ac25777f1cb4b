// Rupee amounts as people type them, as the program counts them (paise) and as the screens show
// them, without floating point: "150", "12.5" and "12.50" are whole texts of digits.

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

/**
 * Paise as every screen shows money: the rupee sign, the rupees grouped the Indian way and always
 * two decimals ("₹1,900.00", "₹1,25,000.50", "-₹2.50"). Digits are grouped by hand rather than
 * through the locale, so the page reads the same whatever locale the webview was started with.
 */
export function money(paise: number): string {
  const sign = paise < 0 ? '-' : '';
  const value = Math.abs(paise);
  const rupees = String(Math.floor(value / 100));
  const rest = String(value % 100).padStart(2, '0');
  const last3 = rupees.slice(-3);
  const head = rupees.slice(0, -3).replace(/\B(?=(\d{2})+(?!\d))/g, ',');
  return `${sign}₹${head ? `${head},${last3}` : last3}.${rest}`;
}
