// Saved orders and a rate card for the order detail's tests: two lines (two shirts washed at
// ₹60.25, a saree dry cleaned at ₹200), three pieces of which the first two carry tags.

import type { Catalogue } from '../types';
import type { SavedOrder } from './types';

export function savedOrder(patch: Partial<SavedOrder> = {}): SavedOrder {
  return {
    orderId: 'o-1',
    orderNumber: '202612190001',
    customerName: 'Asha',
    customerPhone: '9876543210',
    receivedAt: '2026-12-19T05:00:00Z',
    promisedAt: '2026-12-21T11:30:00.000Z',
    status: 'ready',
    paymentStatus: 'partially_paid',
    collectedAt: null,
    totalMinor: 32050,
    subtotalMinor: 32050,
    discountMinor: 0,
    paidMinor: 10000,
    balanceMinor: 22050,
    refundDueMinor: 0,
    manualDiscountMinor: 0,
    payments: [],
    lines: [
      { itemId: 'i-1', garmentId: 'g-shirt', serviceId: 's-wash', garment: 'Shirt', service: 'Wash', quantity: 2, unitPriceMinor: 6025, lineTotalMinor: 12050, pieceCount: 2, handedOverCount: 0 },
      { itemId: 'i-2', garmentId: 'g-saree', serviceId: 's-dry', garment: 'Saree', service: 'Dry clean', quantity: 1, unitPriceMinor: 20000, lineTotalMinor: 20000, pieceCount: 1, handedOverCount: 0 },
    ],
    pieces: [
      { id: 'p-1', shortId: '2612190001-2', garment: 'Shirt', service: 'Wash', tagged: true, packingMatched: false, collectionMatched: false },
      { id: 'p-2', shortId: '2612190001-1', garment: 'Shirt', service: 'Wash', tagged: true, packingMatched: false, collectionMatched: false },
      { id: 'p-3', shortId: '2612190001-3', garment: 'Saree', service: 'Dry clean', tagged: false, packingMatched: false, collectionMatched: false },
    ],
    ...patch,
  };
}

export const catalogue: Catalogue = {
  garments: [
    { id: 'g-shirt', key: 'shirt', nameEn: 'Shirt', nameMr: '', imageKey: 'shirt', billingUnit: 'piece', active: 1 },
    { id: 'g-saree', key: 'saree', nameEn: 'Saree', nameMr: '', imageKey: 'saree', billingUnit: 'piece', active: 1 },
  ],
  services: [
    { id: 's-wash', key: 'wash', name: 'Wash', active: 1 },
    { id: 's-dry', key: 'dry_clean', name: 'Dry clean', active: 1 },
  ],
  rates: [
    { garmentId: 'g-shirt', serviceId: 's-wash', priceMinor: 6000, configured: 1, available: 1, version: 1 },
    { garmentId: 'g-saree', serviceId: 's-dry', priceMinor: 20000, configured: 1, available: 1, version: 1 },
    { garmentId: 'g-saree', serviceId: 's-wash', priceMinor: 9000, configured: 1, available: 1, version: 1 },
  ],
};
