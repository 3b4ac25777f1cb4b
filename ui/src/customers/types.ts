// Shapes of the customer commands' arguments and answers.

export type CustomerSort = 'name' | 'top' | 'mostOrders';

export interface CustomerFields {
  name: string;
  phone: string;
  alternatePhone?: string;
  address?: string;
  customerType?: string;
  notes?: string;
}

export interface CustomerRow {
  id: string;
  customerCode: string;
  name: string;
  phone: string;
  alternatePhone: string | null;
  address: string | null;
  customerType: string;
  notes: string | null;
  createdAt: string;
  orderCount: number;
  billedMinor: number;
  lastOrderAt: string | null;
  hasDiscountRule: boolean;
}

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

export interface CustomerDetail {
  customer: CustomerRow;
  recentOrders: OrderSummary[];
}
