// Shapes of the values that the staff and start-up commands exchange with the page.

export type Role = 'admin' | 'staff';

/** One staff account as the commands return it. */
export interface Account {
  id: string;
  fullName: string;
  role: Role;
  active: boolean;
}

/** A new account as the page sends it: the name and PIN exactly as typed. */
export interface AccountInput {
  fullName: string;
  pin: string;
}

/** What the program tells the page before any counter work. */
export interface Bootstrap {
  setupRequired: boolean;
  authenticated: boolean;
  account: Account | null;
  accounts: Account[];
  warning: string | null;
  restorePending: boolean;
}

/** The rate card as counter_get_catalogue returns it: its garments, services and rate cells. */
export interface Catalogue {
  garments: Record<string, unknown>[];
  services: Record<string, unknown>[];
  rates: Record<string, unknown>[];
}

/** One saved print job as the print job commands return it. */
export type PrintJob = Record<string, unknown>;
