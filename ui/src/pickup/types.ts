// What the order list and the order detail read of the lifecycle and order commands' answers.

export interface OrderSummary {
  id: string;
  orderNumber: string;
  customerName: string;
  customerPhone: string;
  status: string;
  receivedAt: string;
  promisedAt: string | null;
  totalMinor: number;
  paidMinor: number;
  balanceMinor: number;
  pieceCount: number;
  paymentStatus: string;
  overdue: boolean;
  untaggedCount: number;
  matchReason: string | null;
  itemsText: string;
  handedOverCount: number;
}

export interface QueueCounts {
  ready: number;
  balanceDue: number;
  overdue: number;
  inProcess: number;
  today: number;
  all: number;
  balanceDueMinor: number;
  open: number;
  collected: number;
}

export interface TrashRequest {
  orderId: string;
  orderNumber: string;
  customerName: string;
  totalMinor: number;
  reason: string;
  requestedAt: string;
  requestedBy: string;
}

export interface TrashedOrder {
  orderId: string;
  orderNumber: string;
  customerName: string;
  customerPhone: string;
  status: string;
  totalMinor: number;
  receivedAt: string;
  trashedAt: string;
  trashedBy: string;
  reason: string;
}

export interface PaymentRow {
  id: string;
  at: string;
  method: string;
  amountMinor: number;
  reference: string | null;
  kind: string;
  voided: boolean;
}

export interface SavedOrder {
  orderId: string;
  orderNumber: string;
  customerName: string;
  customerPhone: string;
  receivedAt: string;
  promisedAt: string | null;
  status: string;
  paymentStatus: string;
  collectedAt: string | null;
  totalMinor: number;
  /** The bill lines' sum before any discount. */
  subtotalMinor: number;
  /** Every discount of the order together (the customer's or shop's rule and the extra one). */
  discountMinor: number;
  paidMinor: number;
  balanceMinor: number;
  refundDueMinor: number;
  /** The extra discount typed by the cashier or set by the last bill edit. */
  manualDiscountMinor: number;
  payments: PaymentRow[];
  lines: OrderLine[];
  pieces: Piece[];
}

export interface OrderLine {
  itemId: string;
  /** Empty for a line whose garment is no longer known. */
  garmentId: string;
  serviceId: string;
  garment: string;
  service: string;
  quantity: number;
  /** The charged price of one piece. */
  unitPriceMinor: number;
  lineTotalMinor: number;
  pieceCount: number;
  handedOverCount: number;
}

export interface Piece {
  id: string;
  /** The tag id printed on the garment tag. */
  shortId: string;
  garment: string;
  service: string;
  tagged: boolean;
  packingMatched: boolean;
  collectionMatched: boolean;
}
