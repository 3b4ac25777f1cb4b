// The draft order of the New order screen and every rule about it that needs no screen: the lines
// and their tag and price choices, the discount text and the quick discounts, the request that
// pricing and saving get, and the life of the draft's submission key.

import { withinSentence } from '../failure';
import { rupeesToPaise } from '../money';
import type {
  GarmentRow,
  OrderInput,
  PrintPreferences,
  Quote,
  RateRow,
  SaveInput,
  ServiceRow,
  TagChoice,
} from './types';

export interface DraftLine {
  garmentId: string;
  serviceId: string;
  /** The service's key, which decides whether its pieces get tags by default. */
  serviceKey: string;
  quantity: number;
  /** The typed unit price in paise, when it differs from the rate card. */
  overrideMinor?: number;
  /** Kept only when the cashier chose other than the default. */
  tagged?: boolean;
}

export interface Draft {
  name: string;
  phone: string;
  address: string;
  /** The saved customer that was chosen, until the name or number is typed over. */
  customerId: string | null;
  /** The address is the chosen customer's saved one, which only the Customers screen corrects. */
  savedAddress: boolean;
  lines: DraftLine[];
  discountText: string;
  printBill: boolean;
  /** The submission key of this draft. */
  key: string;
  /** A save of this draft was sent: from then on the key stays until the draft is saved or cleared. */
  saveAttempted: boolean;
}

export const kAddressLimit = 300;
export const kNameLimit = 100;
export const kPhoneLimit = 20;

export const kDiscountInvalid = 'Enter the discount as an amount such as 50 or 50.50.';
export const kNoPrices = 'No prices are set yet. Ask the owner to set the rate card.';
export const kMaySaved =
  'This order may already be saved. Check Orders / Pickup for the bill before saving again.';

/** A random version-4 UUID. The page may not be a secure context, so randomUUID may be absent. */
export function newKey(): string {
  const bytes = new Uint8Array(16);
  crypto.getRandomValues(bytes);
  bytes[6] = (bytes[6] & 0x0f) | 0x40;
  bytes[8] = (bytes[8] & 0x3f) | 0x80;
  const hex = [...bytes].map((byte) => byte.toString(16).padStart(2, '0')).join('');
  return `${hex.slice(0, 8)}-${hex.slice(8, 12)}-${hex.slice(12, 16)}-${hex.slice(16, 20)}-${hex.slice(20)}`;
}

export function newDraft(): Draft {
  return {
    name: '',
    phone: '',
    address: '',
    customerId: null,
    savedAddress: false,
    lines: [],
    discountText: '',
    printBill: true,
    key: newKey(),
    saveAttempted: false,
  };
}

/** Whether the draft holds anything the cashier typed or picked. */
export function hasContent(draft: Draft): boolean {
  return (
    draft.name !== '' ||
    draft.phone !== '' ||
    draft.address !== '' ||
    draft.lines.length > 0 ||
    draft.discountText !== '' ||
    !draft.printBill
  );
}

/** Pieces that are only ironed get no tag unless asked for. */
export function tagsByDefault(serviceKey: string): boolean {
  return serviceKey !== 'iron';
}

export function lineTagged(line: DraftLine): boolean {
  return line.tagged ?? tagsByDefault(line.serviceKey);
}

/** A typed rupee amount, blanks around it ignored, as paise; null when malformed. */
export function parseRupees(text: string): number | null {
  return rupeesToPaise(text.trim());
}

// Paise as shown ("₹1,250.00"), the same on every screen.
export { money } from '../money';

export function discountValid(draft: Draft): boolean {
  return draft.discountText.trim() === '' || parseRupees(draft.discountText) !== null;
}

/** The discount typed, in paise, when it is a valid amount above zero. */
export function manualDiscountMinor(draft: Draft): number | undefined {
  if (draft.discountText.trim() === '') return undefined;
  const paise = parseRupees(draft.discountText);
  return paise !== null && paise > 0 ? paise : undefined;
}

/** The draft as pricing, the preview and saving read it. */
export function orderInput(draft: Draft): OrderInput {
  const customer: OrderInput['customer'] = { name: draft.name, phone: draft.phone };
  if (draft.customerId !== null) customer.customerId = draft.customerId;
  const address = draft.address.trim();
  if (address !== '') customer.address = address;
  const input: OrderInput = {
    customer,
    items: draft.lines
      .filter((line) => line.quantity > 0)
      .map((line) => {
        const item: OrderInput['items'][number] = {
          garmentId: line.garmentId,
          serviceId: line.serviceId,
          quantity: line.quantity,
        };
        if (line.overrideMinor !== undefined) item.unitPriceOverrideMinor = line.overrideMinor;
        return item;
      }),
  };
  const discount = manualDiscountMinor(draft);
  if (discount !== undefined) input.manualDiscountMinor = discount;
  return input;
}

export const kEnterName = 'Enter the customer name';
export const kAddGarment = 'Add at least one garment';
export const kNotSaved = 'The order was not saved.';
export const kNotPreviewed = 'There is no bill to preview yet.';

/**
 * What keeps the draft from being priced and saved, as the reason line words it; null when
 * nothing does and only the price is still to come.
 */
export function saveBlocker(draft: Draft): string | null {
  if (draft.name.trim() === '') return kEnterName;
  if (!draft.lines.some((line) => line.quantity > 0)) return kAddGarment;
  if (!discountValid(draft)) return kDiscountInvalid;
  return null;
}

/** The sentence for a press that cannot go ahead: what did not happen, then why. */
export function refusalText(outcome: string, blocker: string): string {
  return `${outcome} ${blocker.endsWith('.') ? blocker : `${blocker}.`}`;
}

/** Whether the draft is complete enough to be priced. */
export function quotable(draft: Draft): boolean {
  return draft.name.trim() !== '' && draft.lines.some((line) => line.quantity > 0);
}

/** The print choices, or undefined when the bill prints and every line keeps its default tags. */
export function printPreferences(draft: Draft): PrintPreferences | undefined {
  const tags: TagChoice[] = draft.lines
    .filter((line) => line.tagged !== undefined && line.quantity > 0)
    .map((line) => ({ garmentId: line.garmentId, serviceId: line.serviceId, tagged: line.tagged! }))
    .sort((a, b) => {
      const left = `${a.garmentId}|${a.serviceId}`;
      const right = `${b.garmentId}|${b.serviceId}`;
      return left < right ? -1 : left > right ? 1 : 0;
    });
  if (draft.printBill && tags.length === 0) return undefined;
  return { printBill: draft.printBill, tags };
}

export function saveInput(draft: Draft, quote: Quote): SaveInput {
  const input: SaveInput = { ...orderInput(draft), idempotencyKey: draft.key, reviewedQuote: quote };
  const preferences = printPreferences(draft);
  if (preferences) input.printPreferences = preferences;
  return input;
}

export function willPrint(draft: Draft): boolean {
  return draft.printBill || draft.lines.some((line) => line.quantity > 0 && lineTagged(line));
}

/** Adds one piece of a garment and service. */
export function addPiece(draft: Draft, garmentId: string, service: ServiceRow): Draft {
  const found = draft.lines.find((line) => line.garmentId === garmentId && line.serviceId === service.id);
  const lines = found
    ? draft.lines.map((line) => (line === found ? { ...line, quantity: line.quantity + 1 } : line))
    : [...draft.lines, { garmentId, serviceId: service.id, serviceKey: service.key, quantity: 1 }];
  return { ...draft, lines };
}

function sameLine(line: DraftLine, garmentId: string, serviceId: string): boolean {
  return line.garmentId === garmentId && line.serviceId === serviceId;
}

/** A quantity of 0 (or less) removes the line, and with it its price and tag choice. */
export function setQuantity(draft: Draft, garmentId: string, serviceId: string, quantity: number): Draft {
  const lines =
    quantity <= 0
      ? draft.lines.filter((line) => !sameLine(line, garmentId, serviceId))
      : draft.lines.map((line) =>
          sameLine(line, garmentId, serviceId) ? { ...line, quantity: Math.floor(quantity) } : line,
        );
  return { ...draft, lines };
}

export function setTagged(draft: Draft, garmentId: string, serviceId: string, tagged: boolean): Draft {
  return {
    ...draft,
    lines: draft.lines.map((line) => {
      if (!sameLine(line, garmentId, serviceId)) return line;
      const { tagged: _old, ...rest } = line;
      return tagged === tagsByDefault(line.serviceKey) ? rest : { ...rest, tagged };
    }),
  };
}

/** A typed price equal to the rate card's removes the override. */
export function setPrice(
  draft: Draft,
  garmentId: string,
  serviceId: string,
  paise: number,
  listPriceMinor: number,
): Draft {
  return {
    ...draft,
    lines: draft.lines.map((line) => {
      if (!sameLine(line, garmentId, serviceId)) return line;
      const { overrideMinor: _old, ...rest } = line;
      return paise === listPriceMinor ? rest : { ...rest, overrideMinor: paise };
    }),
  };
}

/** A new discount text; before any save attempt the draft also gets a new submission key. */
export function setDiscountText(draft: Draft, text: string): Draft {
  if (text === draft.discountText) return draft;
  return { ...draft, discountText: text, key: draft.saveAttempted ? draft.key : newKey() };
}

/** Typing over the name or number lets go of a chosen saved customer, and of its address. */
export function setCustomerField(draft: Draft, field: 'name' | 'phone', value: string): Draft {
  if (draft.customerId === null) return { ...draft, [field]: value };
  return { ...draft, [field]: value, customerId: null, address: '', savedAddress: false };
}

/** A saved customer as the customer lookup finds one. */
export interface CustomerMatch {
  id: string;
  name: string;
  phone: string;
  address: string | null;
}

export const kSavedAddress = 'This is the saved address. Correct it on the Customers screen.';
export const kLookupFailed = 'Customer lookup unavailable; enter details manually.';

/**
 * What the customer lookup searches for: the mobile number once it has 3 characters, else the
 * name once it has 2, else nothing; never while a saved customer is chosen.
 */
export function lookupQuery(draft: Draft): string | null {
  if (draft.customerId !== null) return null;
  const phone = draft.phone.trim();
  if ([...phone].length >= 3) return phone;
  const name = draft.name.trim();
  if ([...name].length >= 2) return name;
  return null;
}

/** Takes the chosen customer's id, name, number and address into the draft. */
export function chooseCustomer(draft: Draft, match: CustomerMatch): Draft {
  const address = match.address ?? '';
  return {
    ...draft,
    customerId: match.id,
    name: match.name,
    phone: match.phone,
    address,
    savedAddress: address.trim() !== '',
  };
}

/** The quick discount of `percent` %: the rounded share of the subtotal, at most what is left to pay. */
export function quickDiscountMinor(quote: Quote, percent: number): number {
  const automatic = quote.discountMinor - quote.manualDiscountMinor;
  const share = Math.floor((quote.subtotalMinor * percent + 50) / 100);
  return Math.max(0, Math.min(share, quote.subtotalMinor - automatic));
}

/** The sentence shown for a failed save. */
export function saveFailureText(sentence: string): string {
  if (sentence.includes('already used for a different order draft')) return kMaySaved;
  if (sentence.includes('Review the refreshed quote')) return sentence;
  return (
    `Order save did not complete: ${withinSentence(sentence)}. ` +
    'The same request key will be retained if you retry.'
  );
}

export interface OfferedService {
  service: ServiceRow;
  priceMinor: number;
}

export interface OfferedGarment {
  garment: GarmentRow;
  services: OfferedService[];
}

/**
 * Every active garment of the rate card with the services it offers: active services whose cell is
 * available and priced; a garment billed by the pair is never ironed alone or washed and ironed.
 */
export function offeredGarments(
  garments: readonly GarmentRow[],
  services: readonly ServiceRow[],
  rates: readonly RateRow[],
): OfferedGarment[] {
  const activeServices = services.filter((service) => service.active === 1);
  return garments
    .filter((garment) => garment.active === 1)
    .map((garment) => ({
      garment,
      services: activeServices.flatMap((service) => {
        if (garment.billingUnit === 'pair' && (service.key === 'iron' || service.key === 'wash_iron')) {
          return [];
        }
        const rate = rates.find((cell) => cell.garmentId === garment.id && cell.serviceId === service.id);
        if (!rate || rate.available !== 1 || rate.configured !== 1 || rate.priceMinor === null) return [];
        return [{ service, priceMinor: rate.priceMinor }];
      }),
    }));
}

export function picturePath(garment: GarmentRow): string {
  return `/garments/${garment.imageKey || garment.key}-transparent.png`;
}
