// The banner that stays up while a staged restore waits for the program to restart.

import { kRestoreBanner } from './controller';

export function RestoreBanner() {
  return (
    <p class="banner" role="status" data-testid="restore-banner">
      {kRestoreBanner}
    </p>
  );
}
