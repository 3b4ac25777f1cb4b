// The screens that exist, by section. A section appears in the navigation once it has an entry
// here; the roles that may see it come from the section table.

import type { ComponentType } from 'preact';
import { AdminSection } from './admin/AdminSection';
import { ShopSettingsScreen } from './shop-settings/ShopSettingsScreen';
import type { ShellController } from './shell/controller';
import type { SectionId } from './shell/sections';
import type { Account } from './types';

export interface ScreenProps {
  shell: ShellController;
  account: Account;
}

export const kScreens: Partial<Record<SectionId, ComponentType<ScreenProps>>> = {
  admin: AdminSection,
  'shop-settings': ShopSettingsScreen,
};

export function hasScreen(id: SectionId): boolean {
  return kScreens[id] !== undefined;
}
