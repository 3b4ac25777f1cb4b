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
  promisedAt: string;
  status: string;
  paymentStatus: string;
  collectedAt: string | null;
  totalMinor: number;
  paidMinor: number;
  balanceMinor: number;
  refundDueMinor: number;
  payments: PaymentRow[];
  lines: {
    itemId: string;
    garment: string;
    service: string;
    quantity: number;
    lineTotalMinor: number;
    pieceCount: number;
    handedOverCount: number;
  }[];
  pieces: { id: string; shortId: string; tagged: boolean; collectionMatched: boolean }[];
}
