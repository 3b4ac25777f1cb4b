// The signed-in page: top bar, navigation by role, and the open section.

import { useDraftInProgress } from '../orders/draftStore';
import { kScreens, hasScreen } from '../screens';
import type { Account } from '../types';
import { AlertLine } from './AlertLine';
import { isBusy, showsRestoreBanner, type ShellController, type ShellState } from './controller';
import { RestoreBanner } from './RestoreBanner';
import { navigationFor } from './sections';

interface Props {
  shell: ShellController;
  state: ShellState;
  account: Account;
}

function roleLabel(account: Account): string {
  return account.role === 'admin' ? 'Admin' : 'Staff';
}

export function Workspace({ shell, state, account }: Props) {
  const groups = navigationFor(account.role, hasScreen);
  const Screen = state.section === null ? undefined : kScreens[state.section];
  const warning = state.bootstrap?.warning ?? null;
  const draftInProgress = useDraftInProgress();

  return (
    <div class="workspace">
      <header class="topbar" data-testid="topbar">
        <div class="brand">
          <span class="product">Wexlo</span>
          <span class="mark">Counter · Offline</span>
        </div>
        <span class="who" data-testid="topbar-account">
          {roleLabel(account)} · {account.fullName}
        </span>
        <button
          type="button"
          disabled={isBusy(state, 'lock')}
          onClick={() => void shell.lock()}
          data-testid="lock-button"
        >
          Lock
        </button>
      </header>
      <div class="body">
        <nav class="navigation" data-testid="nav">
          {state.history.length > 0 && (
            <button
              type="button"
              class="back"
              onClick={() => shell.back()}
              data-testid="nav-back"
            >
              Back
            </button>
          )}
          {groups.map((group) => (
            <div class="nav-group" key={group.id}>
              <h2>{group.label}</h2>
              {group.sections.map((section) => (
                <button
                  type="button"
                  key={section.id}
                  class="nav-entry"
                  aria-current={state.section === section.id ? 'page' : undefined}
                  onClick={() => shell.navigate(section.id)}
                  data-testid={`nav-${section.id}`}
                >
                  {section.label}
                  {section.id === 'new-order' && draftInProgress && state.section !== 'new-order' && (
                    <span class="in-progress" data-testid="nav-new-order-in-progress">
                      {' '}
                      in progress
                    </span>
                  )}
                </button>
              ))}
            </div>
          ))}
          {warning !== null && (
            <p class="startup-warning" role="status" data-testid="startup-warning">
              {warning}
            </p>
          )}
        </nav>
        <main class="section" data-testid={state.section ? `section-${state.section}` : undefined}>
          {showsRestoreBanner(state) && <RestoreBanner />}
          <AlertLine error={state.error} notice={state.notice} />
          {Screen && <Screen key={`${account.id}:${state.section}`} shell={shell} account={account} />}
        </main>
      </div>
    </div>
  );
}
