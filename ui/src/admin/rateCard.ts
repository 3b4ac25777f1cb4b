// The rate card editor's model, without markup: the editor built from the catalogue, the changes
// worked out against it, and the first problem that blocks saving.

import { paiseToRupees, rupeesToPaise } from '../money';
import type { Catalogue } from '../types';
import { isPictureKey } from './pictures';

export interface EditorGarment {
  id: string;
  name: string;
  /** A picture key of the carried pictures, or '' for none. */
  picture: string;
  pair: boolean;
  removed: boolean;
  isNew: boolean;
}

export interface EditorService {
  id: string;
  key: string;
  name: string;
  removed: boolean;
  isNew: boolean;
}

export interface Editor {
  garments: EditorGarment[];
  services: EditorService[];
  /** Price texts by cellKey(garment, service); a missing entry is an empty text. */
  prices: Record<string, string>;
}

export interface RateCardChanges {
  garments: { id: string; removed?: true; name?: string; picture?: string }[];
  services: { id: string; removed?: true; name?: string }[];
  newGarments: { ref: string; name: string; picture?: string }[];
  newServices: { ref: string; name: string }[];
  prices: { garmentId: string; serviceId: string; priceMinor: number | null }[];
}

export const kSaved = 'Rate card saved. New orders use it now.';

export function cellKey(garmentId: string, serviceId: string): string {
  return `${garmentId}|${serviceId}`;
}

/** Words joined by single spaces. */
export function cleanName(name: string): string {
  return name.trim().split(/\s+/u).filter(Boolean).join(' ');
}

const str = (value: unknown): string => (typeof value === 'string' ? value : '');

/** Cells of a garment billed by the pair with an ironing service cannot be priced. */
export function isLockedCell(garment: { pair: boolean }, service: { key: string }): boolean {
  return garment.pair && (service.key === 'iron' || service.key === 'wash_iron');
}

/** The price of every configured, available, priced cell, in paise. */
function cataloguePrices(catalogue: Catalogue): Map<string, number> {
  const prices = new Map<string, number>();
  for (const rate of catalogue.rates) {
    if (rate.configured === 1 && rate.available === 1 && typeof rate.priceMinor === 'number') {
      prices.set(cellKey(str(rate.garmentId), str(rate.serviceId)), rate.priceMinor);
    }
  }
  return prices;
}

export function editorFrom(catalogue: Catalogue): Editor {
  const garments = catalogue.garments
    .filter((garment) => garment.active === 1)
    .map((garment) => ({
      id: str(garment.id),
      name: str(garment.nameEn),
      picture: isPictureKey(str(garment.imageKey)) ? str(garment.imageKey) : '',
      pair: garment.billingUnit === 'pair',
      removed: false,
      isNew: false,
    }));
  const services = catalogue.services
    .filter((service) => service.active === 1)
    .map((service) => ({
      id: str(service.id),
      key: str(service.key),
      name: str(service.name),
      removed: false,
      isNew: false,
    }));
  const prices: Record<string, string> = {};
  for (const [key, paise] of cataloguePrices(catalogue)) prices[key] = paiseToRupees(paise);
  return { garments, services, prices };
}

/** The names of the garments and services that are no longer on the card. */
export function removedEarlier(catalogue: Catalogue): string[] {
  return [
    ...catalogue.garments.filter((g) => g.active !== 1).map((g) => str(g.nameEn)),
    ...catalogue.services.filter((s) => s.active !== 1).map((s) => str(s.name)),
  ];
}

export function removedEarlierNotice(names: readonly string[]): string {
  return `Removed earlier: ${names.join(', ')}. Add one again with the same name to bring it back with its prices.`;
}

/** What saving would send, worked out from the editor against the catalogue it started from. */
export function changesOf(editor: Editor, catalogue: Catalogue): RateCardChanges {
  const byId = new Map(catalogue.garments.map((g) => [str(g.id), g]));
  const servicesById = new Map(catalogue.services.map((s) => [str(s.id), s]));
  const stored = cataloguePrices(catalogue);
  const changes: RateCardChanges = {
    garments: [],
    services: [],
    newGarments: [],
    newServices: [],
    prices: [],
  };
  for (const garment of editor.garments) {
    if (garment.isNew) {
      if (garment.removed) continue;
      const row: RateCardChanges['newGarments'][number] = {
        ref: garment.id,
        name: cleanName(garment.name),
      };
      if (garment.picture !== '') row.picture = garment.picture;
      changes.newGarments.push(row);
      continue;
    }
    if (garment.removed) {
      changes.garments.push({ id: garment.id, removed: true });
      continue;
    }
    const original = byId.get(garment.id);
    const name = cleanName(garment.name);
    const storedPicture = isPictureKey(str(original?.imageKey)) ? str(original?.imageKey) : '';
    const edit: RateCardChanges['garments'][number] = { id: garment.id };
    if (name !== str(original?.nameEn)) edit.name = name;
    if (garment.picture !== storedPicture) edit.picture = garment.picture;
    if (edit.name !== undefined || edit.picture !== undefined) changes.garments.push(edit);
  }
  for (const service of editor.services) {
    if (service.isNew) {
      if (!service.removed) changes.newServices.push({ ref: service.id, name: cleanName(service.name) });
      continue;
    }
    if (service.removed) {
      changes.services.push({ id: service.id, removed: true });
      continue;
    }
    const name = cleanName(service.name);
    if (name !== str(servicesById.get(service.id)?.name)) changes.services.push({ id: service.id, name });
  }
  for (const garment of editor.garments) {
    if (garment.removed) continue;
    for (const service of editor.services) {
      if (service.removed || isLockedCell(garment, service)) continue;
      const key = cellKey(garment.id, service.id);
      const text = (editor.prices[key] ?? '').trim();
      const price = text === '' ? null : rupeesToPaise(text);
      if (text !== '' && price === null) continue; // reported by firstProblem
      const before = stored.get(key) ?? null;
      if (price !== before) changes.prices.push({ garmentId: garment.id, serviceId: service.id, priceMinor: price });
    }
  }
  return changes;
}

function duplicate(names: readonly string[]): string | null {
  const seen = new Set<string>();
  for (const name of names) {
    const folded = name.toLowerCase();
    if (seen.has(folded)) return name;
    seen.add(folded);
  }
  return null;
}

/** The first problem that blocks saving, or null. */
export function firstProblem(editor: Editor): string | null {
  const garments = editor.garments.filter((g) => !g.removed);
  const services = editor.services.filter((s) => !s.removed);
  if (garments.length === 0) return 'Keep at least one garment.';
  if (services.length === 0) return 'Keep at least one service.';
  if (garments.some((g) => cleanName(g.name) === '')) return 'Give every garment a name.';
  if (services.some((s) => cleanName(s.name) === '')) return 'Give every service a name.';
  const twinGarment = duplicate(garments.map((g) => cleanName(g.name)));
  if (twinGarment !== null) return `Two garments are called ${twinGarment}.`;
  const twinService = duplicate(services.map((s) => cleanName(s.name)));
  if (twinService !== null) return `Two services are called ${twinService}.`;
  for (const garment of garments) {
    for (const service of services) {
      if (isLockedCell(garment, service)) continue;
      const text = (editor.prices[cellKey(garment.id, service.id)] ?? '').trim();
      if (text !== '' && rupeesToPaise(text) === null) {
        return `Check the price of ${cleanName(garment.name)} for ${cleanName(service.name)}: type it like 150 or 12.50.`;
      }
    }
  }
  return null;
}

export function countChanges(changes: RateCardChanges): number {
  return (
    changes.garments.length +
    changes.services.length +
    changes.newGarments.length +
    changes.newServices.length +
    changes.prices.length
  );
}

export function pendingText(count: number): string {
  if (count === 0) return 'No changes';
  return count === 1 ? '1 change not saved' : `${count} changes not saved`;
}

// New rows get "new:1", "new:2", ... from one counter for garments and services alike, for the
// life of the page.
let newRowCounter = 0;
export function nextNewId(): string {
  newRowCounter += 1;
  return `new:${newRowCounter}`;
}

/** Why a garment cannot be added, or null. */
export function newGarmentProblem(editor: Editor, name: string): string | null {
  const cleaned = cleanName(name);
  if (cleaned === '') return 'Give the garment a name.';
  const clash = editor.garments.find((g) => !g.removed && cleanName(g.name).toLowerCase() === cleaned.toLowerCase());
  return clash ? `A garment called ${cleaned} already exists.` : null;
}

export function newServiceProblem(editor: Editor, name: string): string | null {
  const cleaned = cleanName(name);
  if (cleaned === '') return 'Give the service a name.';
  const clash = editor.services.find((s) => !s.removed && cleanName(s.name).toLowerCase() === cleaned.toLowerCase());
  return clash ? `A service called ${cleaned} already exists.` : null;
}
