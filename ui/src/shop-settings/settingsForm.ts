// The shop settings form's model: the settings as the program sends them, the checks made before
// a save (the first failing one is shown and nothing is sent), and what a save sends.

export interface ShopSettings {
  shopName: string;
  shopAddress: string;
  shopPhone: string;
  receiptFooter: string;
  receiptMessage: string;
  orderPrefix: string;
  printShopNameOnBill: boolean;
  printShopAddress: boolean;
  printShopPhone: boolean;
  printCustomerPhone: boolean;
  printReceivedAt: boolean;
  printReadyBy: boolean;
  printShopNameOnTags: boolean;
  tagLine: string;
  tagLengthMm: number;
}

export type TextKey = 'shopName' | 'shopAddress' | 'shopPhone' | 'receiptFooter' | 'receiptMessage' | 'tagLine';
export type SwitchKey =
  | 'printShopNameOnBill'
  | 'printShopAddress'
  | 'printShopPhone'
  | 'printCustomerPhone'
  | 'printReceivedAt'
  | 'printReadyBy'
  | 'printShopNameOnTags';

/** What the form holds: the texts as typed, the switches, the tag length as typed. */
export type SettingsForm = Record<TextKey, string> & Record<SwitchKey, boolean> & { tagLengthMm: string };

export const kTexts: readonly { key: TextKey; label: string; limit: number }[] = [
  { key: 'shopName', label: 'Shop name', limit: 60 },
  { key: 'shopAddress', label: 'Address', limit: 120 },
  { key: 'shopPhone', label: 'Phone', limit: 20 },
  { key: 'receiptFooter', label: 'Bill footer / terms', limit: 600 },
  { key: 'receiptMessage', label: 'Message line', limit: 120 },
  { key: 'tagLine', label: 'Tag line', limit: 40 },
];

export const kSwitches: readonly { key: SwitchKey; label: string }[] = [
  { key: 'printShopNameOnBill', label: 'Shop name on the bill' },
  { key: 'printShopAddress', label: 'Shop address on the bill' },
  { key: 'printShopPhone', label: 'Shop phone on the bill' },
  { key: 'printCustomerPhone', label: 'Customer phone on the bill' },
  { key: 'printReceivedAt', label: 'Received time on the bill' },
  { key: 'printReadyBy', label: 'Ready-by time on the bill' },
  { key: 'printShopNameOnTags', label: 'Shop name on the tags' },
];

export const kSettingsSaved = 'Shop and print settings saved. New orders use them.';

export function formFrom(settings: ShopSettings): SettingsForm {
  return {
    shopName: settings.shopName,
    shopAddress: settings.shopAddress,
    shopPhone: settings.shopPhone,
    receiptFooter: settings.receiptFooter,
    receiptMessage: settings.receiptMessage,
    tagLine: settings.tagLine,
    printShopNameOnBill: settings.printShopNameOnBill,
    printShopAddress: settings.printShopAddress,
    printShopPhone: settings.printShopPhone,
    printCustomerPhone: settings.printCustomerPhone,
    printReceivedAt: settings.printReceivedAt,
    printReadyBy: settings.printReadyBy,
    printShopNameOnTags: settings.printShopNameOnTags,
    tagLengthMm: millimetresText(settings.tagLengthMm),
  };
}

/** A millimetre value with at most one decimal, as the form shows it. */
export function millimetresText(mm: number): string {
  return String(Math.round(mm * 10) / 10);
}

export function sameForm(a: SettingsForm, b: SettingsForm): boolean {
  return (Object.keys(a) as (keyof SettingsForm)[]).every((key) => a[key] === b[key]);
}

const characters = (text: string) => [...text].length;

function hasControl(text: string, allowLineFeed: boolean): boolean {
  for (const character of text) {
    const code = character.codePointAt(0)!;
    if (allowLineFeed && code === 10) continue;
    if (code < 32 || (code >= 127 && code <= 159)) return true;
  }
  return false;
}

/** The first check that fails, or null. */
export function firstProblem(form: SettingsForm): string | null {
  if (form.shopName.trim() === '') return 'Enter the shop name.';
  for (const { key, label } of kTexts) {
    if (hasControl(form[key].trim(), key === 'receiptFooter')) return `${label} cannot contain control characters.`;
  }
  for (const { key, label, limit } of kTexts) {
    if (characters(form[key].trim()) > limit) return `${label} must be ${limit} characters or fewer.`;
  }
  const text = form.tagLengthMm.trim();
  const mm = /^\d+(\.\d+)?$/.test(text) ? Number(text) : Number.NaN;
  if (!(mm >= 30 && mm <= 200)) return 'Tag cut length must be between 30 and 200 mm.';
  if (/\.\d{2,}$/.test(text)) return 'Tag cut length can have at most one decimal place.';
  return null;
}

/** The settings a save sends: the loaded ones with the form's values, the texts trimmed. */
export function settingsToSave(loaded: ShopSettings, form: SettingsForm): ShopSettings {
  const out: ShopSettings = { ...loaded };
  for (const { key } of kTexts) out[key] = form[key].trim();
  for (const { key } of kSwitches) out[key] = form[key];
  out.tagLengthMm = Number(form.tagLengthMm.trim());
  return out;
}

/** The shop name as the bill preview prints it. */
export function previewShopName(form: SettingsForm): string {
  const name = form.shopName.trim();
  return name === '' ? 'WEXLO' : name.toUpperCase();
}
