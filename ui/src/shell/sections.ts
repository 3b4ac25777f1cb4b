// The sections of the page, their navigation groups and the roles that may open them.
//
// The whole table lives here so that the role rules are in one place; a section reaches the
// navigation only once a screen is registered for it, so adding a screen is one entry in the
// screen table and nothing else.

import type { Role } from '../types';

export type SectionId =
  | 'new-order'
  | 'orders'
  | 'print-queue'
  | 'dashboard'
  | 'sales'
  | 'daily-report'
  | 'customers'
  | 'expenses'
  | 'inventory'
  | 'machines'
  | 'admin'
  | 'shop-settings'
  | 'trash';

export type GroupId = 'counter' | 'insights' | 'shop' | 'admin';

export interface Section {
  id: SectionId;
  group: GroupId;
  label: string;
  roles: readonly Role[];
}

export const kGroupLabels: Readonly<Record<GroupId, string>> = {
  counter: 'Counter',
  insights: 'Insights',
  shop: 'Shop',
  admin: 'Admin',
};

const everyone: readonly Role[] = ['staff', 'admin'];
const adminsOnly: readonly Role[] = ['admin'];

/** Every section in navigation order. */
export const kSections: readonly Section[] = [
  { id: 'new-order', group: 'counter', label: 'New order', roles: everyone },
  { id: 'orders', group: 'counter', label: 'Orders / Pickup', roles: everyone },
  { id: 'print-queue', group: 'counter', label: 'Print queue', roles: everyone },
  { id: 'dashboard', group: 'insights', label: 'Dashboard', roles: adminsOnly },
  { id: 'sales', group: 'insights', label: 'Sales', roles: adminsOnly },
  { id: 'daily-report', group: 'insights', label: 'Daily report', roles: everyone },
  { id: 'customers', group: 'shop', label: 'Customers', roles: everyone },
  { id: 'expenses', group: 'shop', label: 'Expenses', roles: everyone },
  { id: 'inventory', group: 'shop', label: 'Inventory', roles: everyone },
  { id: 'machines', group: 'shop', label: 'Machines', roles: everyone },
  { id: 'admin', group: 'admin', label: 'Admin', roles: adminsOnly },
  { id: 'shop-settings', group: 'admin', label: 'Shop settings', roles: adminsOnly },
  { id: 'trash', group: 'admin', label: 'Trash', roles: adminsOnly },
];

export interface NavigationGroup {
  id: GroupId;
  label: string;
  sections: Section[];
}

/**
 * The navigation of one role: the sections it may open that have a screen, grouped in table
 * order; groups left empty are not shown.
 */
export function navigationFor(
  role: Role,
  hasScreen: (id: SectionId) => boolean,
): NavigationGroup[] {
  const groups: NavigationGroup[] = [];
  for (const section of kSections) {
    if (!section.roles.includes(role) || !hasScreen(section.id)) continue;
    let group = groups.find((candidate) => candidate.id === section.group);
    if (!group) {
      group = { id: section.group, label: kGroupLabels[section.group], sections: [] };
      groups.push(group);
    }
    group.sections.push(section);
  }
  return groups;
}

/** Whether a role may open a section at all, screen or not. */
export function mayOpen(role: Role, id: SectionId): boolean {
  return kSections.some((section) => section.id === id && section.roles.includes(role));
}

/**
 * The section that opens after sign-in and after locking: New order, or while that screen does
 * not exist the first section the role can open; null when there is none.
 */
export function startSection(
  role: Role,
  hasScreen: (id: SectionId) => boolean,
): SectionId | null {
  const open = navigationFor(role, hasScreen).flatMap((group) => group.sections);
  return open.find((section) => section.id === 'new-order')?.id ?? open[0]?.id ?? null;
}
