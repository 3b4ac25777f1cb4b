// How the dashboard opens Sales on a period and a tab: the wish is left here and taken by the
// Sales screen when it opens.

import type { ShellController } from '../shell/controller';

export type SalesTab = 'orders' | 'transactions';

export interface SalesRequest {
  preset: 'today' | 'month';
  tab: SalesTab;
}

let pending: SalesRequest | null = null;

export function openSales(shell: ShellController, request: SalesRequest): void {
  pending = request;
  shell.navigate('sales');
}

export function takeSalesRequest(): SalesRequest | null {
  const request = pending;
  pending = null;
  return request;
}
