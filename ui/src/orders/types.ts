// Shapes of the order values that the order commands exchange with the page.

export interface CustomerInput {
  name: string;
  phone: string;
  customerId?: string;
  address?: string;
}

export interface LineInput {
  garmentId: string;
  serviceId: string;
  quantity: number;
  unitPriceOverrideMinor?: number;
}

/** A draft order as pricing, the bill preview and saving read it. */
export interface OrderInput {
  customer: CustomerInput;
  items: LineInput[];
  manualDiscountMinor?: number;
}

export interface TagChoice {
  garmentId: string;
  serviceId: string;
  tagged: boolean;
}

export interface PrintPreferences {
  printBill: boolean;
  tags: TagChoice[];
}

export interface QuoteLine {
  garmentId: string;
  serviceId: string;
  garment: string;
  service: string;
  serviceKey: string;
  quantity: number;
  unitPriceMinor: number;
  listPriceMinor: number;
  lineTotalMinor: number;
  rateVersion: number;
}

/** A priced draft; saving sends back exactly the one on screen. */
export interface Quote {
  lines: QuoteLine[];
  subtotalMinor: number;
  discountPercentBp: number;
  discountMinor: number;
  manualDiscountMinor: number;
  totalMinor: number;
  pieceCount: number;
  promisedAt: string;
  catalogueVersion: string;
}

export interface SaveInput extends OrderInput {
  idempotencyKey: string;
  reviewedQuote: Quote;
  printPreferences?: PrintPreferences;
}

export interface PrintJob {
  id: string;
  kind: 'bill' | 'tags';
  state: 'pending' | 'submitting' | 'submitted' | 'failed' | 'uncertain' | 'skipped';
  printerId: string | null;
  osJobId: string | null;
  lastError: string | null;
  orderId: string;
  orderNumber: string;
}

/** One garment piece of a saved order; `shortId` is the id printed on its tag. */
export interface SavedPiece {
  id: string;
  shortId: string;
  garmentId: string;
  garment: string;
  service: string;
  position: number;
  total: number;
  tagged: boolean;
}

/** The saved-order view every order command answers with (the parts the counter screens read). */
export interface SavedOrder {
  orderId: string;
  orderNumber: string;
  customerName: string;
  customerPhone: string;
  receivedAt: string;
  promisedAt: string;
  status: string;
  paymentStatus: string;
  totalMinor: number;
  paidMinor: number;
  balanceMinor: number;
  pieces: SavedPiece[];
  printJobs: PrintJob[];
}

/** Rows of the rate card as counter_get_catalogue gives them. */
export interface GarmentRow {
  id: string;
  key: string;
  nameEn: string;
  nameMr: string;
  imageKey: string;
  billingUnit: 'piece' | 'pair';
  active: number;
}

export interface ServiceRow {
  id: string;
  key: string;
  name: string;
  active: number;
}

export interface RateRow {
  garmentId: string;
  serviceId: string;
  priceMinor: number | null;
  configured: number;
  available: number;
}
