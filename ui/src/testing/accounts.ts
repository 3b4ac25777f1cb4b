// The accounts and start-up replies that the interface tests share.

import type { Account, Bootstrap } from '../types';

export const admin: Account = { id: 'a-1', fullName: 'Meera Joshi', role: 'admin', active: true };
export const ravi: Account = { id: 's-1', fullName: 'Ravi Patil', role: 'staff', active: true };

/**
 * Makes the program's start-up reply for a database holding these accounts: nobody signed in,
 * no warning, no restore waiting, unless the patch says otherwise.
 */
export function bootstrapWith(accounts: readonly Account[]) {
  return (patch: Partial<Bootstrap> = {}): Bootstrap => ({
    setupRequired: false,
    authenticated: false,
    account: null,
    accounts: [...accounts],
    warning: null,
    restorePending: false,
    ...patch,
  });
}
