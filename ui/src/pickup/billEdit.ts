// Editing a saved bill: the form as the administrator fills it in, what it may not change once a
// piece was checked, its checks in the order they are reported, and the quote and edit requests it
// sends. Pure functions, so the rules can be checked without a screen.

import { paiseToRupees, rupeesToPaise } from '../money';
import type { GarmentRow, LineInput, RateRow, ServiceRow } from '../orders/types';
import type { SavedOrder } from './types';

export const kCustomerNameLimit = 80;
export const kQuoteDelayMs = 250;
export const kLockedNote =
  'Some items were already packed or handed over, so items and quantities are locked. ' +
  'Prices, the customer and payments can still change.';
export const kBillUpdated = 'Bill updated. Reprint the bill or tags if the customer needs new copies.';
export const kNoName = 'Enter the customer name.';
export const kBadDiscount = 'Enter the extra discount in rupees, for example 50 or 50.50.';
export const kReasonHint = 'Give a reason of 3 to 200 characters.';
/** The edit's refusal when the rates moved since the quote on screen; a fresh quote follows. */
export const kTotalChanged = 'The total changed (rates or discounts). Review the refreshed total before saving.';

export interface EditLine {
  garmentId: string;
  serviceId: string;
  /** "Shirt · Wash", as the checks name the line. */
  label: string;
  quantity: string;
  /** The charged price of one piece, in rupees as typed. */
  price: string;
}

export interface EditForm {
  name: string;
  phone: string;
  lines: EditLine[];
  discount: string;
  reason: string;
}

export function lineLabel(garment: string, service: string): string {
  return `${garment} · ${service}`;
}

/** The form as it opens: the bill as saved, with an empty reason. */
export function editFormFrom(order: SavedOrder): EditForm {
  return {
    name: order.customerName,
    phone: order.customerPhone,
    lines: order.lines.map((line) => ({
      garmentId: line.garmentId,
      serviceId: line.serviceId,
      label: lineLabel(line.garment, line.service),
      quantity: String(line.quantity),
      price: paiseToRupees(line.unitPriceMinor),
    })),
    discount: order.manualDiscountMinor > 0 ? paiseToRupees(order.manualDiscountMinor) : '',
    reason: '',
  };
}

/** Once a piece was checked at packing or collection, the lines and their quantities stay as saved. */
export function itemsLocked(order: SavedOrder): boolean {
  return order.pieces.some((piece) => piece.packingMatched || piece.collectionMatched);
}

function wholeQuantity(text: string): number | null {
  const trimmed = text.trim();
  if (!/^\d{1,3}$/.test(trimmed)) return null;
  const quantity = Number(trimmed);
  return quantity >= 1 && quantity <= 200 ? quantity : null;
}

function discountMinor(text: string): number | null {
  const trimmed = text.trim();
  return trimmed === '' ? 0 : rupeesToPaise(trimmed);
}

/** The first check that fails, with its sentence, or null when the form may be priced. */
export function editCheck(form: EditForm): string | null {
  if (form.name.trim() === '') return kNoName;
  if (discountMinor(form.discount) === null) return kBadDiscount;
  for (const line of form.lines) {
    if (wholeQuantity(line.quantity) === null) {
      return `Quantity for ${line.label} must be a whole number from 1 to 200.`;
    }
  }
  for (const line of form.lines) {
    if (rupeesToPaise(line.price.trim()) === null) return `Enter a price for ${line.label}.`;
  }
  return null;
}

export interface EditQuoteInput {
  customer: { name: string; phone: string };
  items: Required<LineInput>[];
  manualDiscountMinor: number;
}

/** What the form is priced with; only for a form that passes every check. */
export function editQuoteInput(form: EditForm): EditQuoteInput {
  return {
    customer: { name: form.name.trim(), phone: form.phone.trim() },
    items: form.lines.map((line) => ({
      garmentId: line.garmentId,
      serviceId: line.serviceId,
      quantity: wholeQuantity(line.quantity)!,
      unitPriceOverrideMinor: rupeesToPaise(line.price.trim())!,
    })),
    manualDiscountMinor: discountMinor(form.discount)!,
  };
}

export function reasonValid(reason: string): boolean {
  const length = [...reason.trim()].length;
  return length >= 3 && length <= 200;
}

export interface EditOrderInput extends EditQuoteInput {
  reason: string;
  reviewedTotalMinor: number;
}

/** The edit as saved: the priced fields, the trimmed reason and the total that was shown. */
export function editOrderInput(form: EditForm, quotedTotalMinor: number): EditOrderInput {
  return { ...editQuoteInput(form), reason: form.reason.trim(), reviewedTotalMinor: quotedTotalMinor };
}

export interface LineChoice {
  garmentId: string;
  serviceId: string;
  label: string;
  priceMinor: number;
}

/** Every garment and service pair with a configured, available price, by garment then service. */
export function lineChoices(
  garments: readonly GarmentRow[],
  services: readonly ServiceRow[],
  rates: readonly RateRow[],
): LineChoice[] {
  const choices: LineChoice[] = [];
  for (const garment of garments) {
    if (garment.active !== 1) continue;
    for (const service of services) {
      if (service.active !== 1) continue;
      const rate = rates.find((cell) => cell.garmentId === garment.id && cell.serviceId === service.id);
      if (!rate || rate.configured !== 1 || rate.available !== 1 || rate.priceMinor === null) continue;
      choices.push({
        garmentId: garment.id,
        serviceId: service.id,
        label: lineLabel(garment.nameEn, service.name),
        priceMinor: rate.priceMinor,
      });
    }
  }
  return choices;
}

/** Adds one piece of the pair: a new line at its rate card price, or one more on the line it has. */
export function addLine(form: EditForm, choice: LineChoice): EditForm {
  const index = form.lines.findIndex(
    (line) => line.garmentId === choice.garmentId && line.serviceId === choice.serviceId,
  );
  if (index < 0) {
    const line: EditLine = {
      garmentId: choice.garmentId,
      serviceId: choice.serviceId,
      label: choice.label,
      quantity: '1',
      price: paiseToRupees(choice.priceMinor),
    };
    return { ...form, lines: [...form.lines, line] };
  }
  const lines = form.lines.map((line, i) => {
    if (i !== index) return line;
    const quantity = wholeQuantity(line.quantity);
    return { ...line, quantity: String(quantity === null ? 1 : quantity + 1) };
  });
  return { ...form, lines };
}

export function removeLine(form: EditForm, index: number): EditForm {
  return { ...form, lines: form.lines.filter((_, i) => i !== index) };
}

export function setLine(form: EditForm, index: number, patch: Partial<Pick<EditLine, 'quantity' | 'price'>>): EditForm {
  return { ...form, lines: form.lines.map((line, i) => (i === index ? { ...line, ...patch } : line)) };
}

/** What is left to settle at the new total: a balance to take, or money to give back. */
export function settlement(newTotalMinor: number, paidMinor: number): { kind: 'balance' | 'giveBack'; minor: number } {
  const rest = newTotalMinor - paidMinor;
  return rest < 0 ? { kind: 'giveBack', minor: -rest } : { kind: 'balance', minor: rest };
}
