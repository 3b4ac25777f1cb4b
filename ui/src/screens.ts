// The screens that exist, by section. A section appears in the navigation once it has an entry
// here; the roles that may see it come from the section table.

import type { ComponentType } from 'preact';
import { AdminSection } from './admin/AdminSection';
import { CustomersSection } from './customers/CustomersSection';
import { ExpensesSection } from './expenses/ExpensesSection';
import { NewOrderSection } from './orders/NewOrderSection';
import { DailyReportScreen } from './insights/DailyReportScreen';
import { DashboardScreen } from './insights/DashboardScreen';
import { SalesScreen } from './insights/SalesScreen';
import { InventorySection } from './inventory/InventorySection';
import { MachinesSection } from './machines/MachinesSection';
import { OrdersScreen } from './pickup/OrdersScreen';
import { PrintQueueScreen } from './print_queue/PrintQueueScreen';
import { ShopSettingsScreen } from './shop-settings/ShopSettingsScreen';
import type { ShellController } from './shell/controller';
import type { SectionId } from './shell/sections';
import { TrashScreen } from './trash/TrashScreen';
import type { Account } from './types';

export interface ScreenProps {
  shell: ShellController;
  account: Account;
}

export const kScreens: Partial<Record<SectionId, ComponentType<ScreenProps>>> = {
  customers: CustomersSection,
  expenses: ExpensesSection,
  inventory: InventorySection,
  machines: MachinesSection,
  'new-order': NewOrderSection,
  'print-queue': PrintQueueScreen,
  admin: AdminSection,
  dashboard: DashboardScreen,
  sales: SalesScreen,
  'daily-report': DailyReportScreen,
  'shop-settings': ShopSettingsScreen,
  orders: OrdersScreen,
  trash: TrashScreen,
};

export function hasScreen(id: SectionId): boolean {
  return kScreens[id] !== undefined;
}
