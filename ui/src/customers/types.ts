// Shapes of the customer commands' arguments and answers.

import type { OrderSummary } from '../pickup/types';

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

// A customer's recent orders are the order list's rows.
export type { OrderSummary };

export interface CustomerDetail {
  customer: CustomerRow;
  recentOrders: OrderSummary[];
}
