// The Admin section: its tabs, the first one open. Each tab that exists is one entry below.

import type { ComponentType } from 'preact';
import { useState } from 'preact/hooks';
import type { ScreenProps } from '../screens';
import { BackupsTab } from './BackupsTab';
import { DiscountsTab } from './DiscountsTab';
import { PrintersTab } from './PrintersTab';
import { RateCardTab } from './RateCardTab';
import { StaffTab } from './StaffTab';

interface AdminTab {
  id: string;
  label: string;
  screen: ComponentType<ScreenProps>;
}

export const kAdminTabs: readonly AdminTab[] = [
  { id: 'rate-card', label: 'Rate card', screen: RateCardTab },
  { id: 'discounts', label: 'Discounts', screen: DiscountsTab },
  { id: 'staff', label: 'Staff', screen: StaffTab },
  { id: 'printers', label: 'Printers', screen: PrintersTab },
  { id: 'backups', label: 'Backups', screen: BackupsTab },
];

export function AdminSection(props: ScreenProps) {
  const [tabId, setTabId] = useState(kAdminTabs[0].id);
  const tab = kAdminTabs.find((candidate) => candidate.id === tabId) ?? kAdminTabs[0];
  const Screen = tab.screen;
  return (
    <section class="admin">
      <h1>Rates, staff &amp; printers</h1>
      <div class="tabs" role="tablist">
        {kAdminTabs.map((candidate) => (
          <button
            type="button"
            role="tab"
            key={candidate.id}
            aria-selected={candidate.id === tab.id}
            onClick={() => {
              if (candidate.id !== tab.id) setTabId(candidate.id);
            }}
            data-testid={`admin-tab-${candidate.id}`}
          >
            {candidate.label}
          </button>
        ))}
      </div>
      <div role="tabpanel">
        <Screen key={tab.id} {...props} />
      </div>
    </section>
  );
}
