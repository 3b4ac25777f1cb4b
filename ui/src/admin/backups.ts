// What the Backups tab says about the backup settings: the age warning, the second folder's status
// and the notices of its actions.

export interface BackupSettings {
  folder: string;
  mirrorDir: string | null;
  mirrorStatus: string | null;
  lastBackupAt: string | null;
}

export interface ClearedOrders {
  orders: number;
  customers: number;
  backupPath: string;
}

export const kBackupSaved = 'Backup saved.';
export const kMirrorCleared = 'Second backup folder cleared.';
export const kMirrorSaved = 'Second backup folder saved. It receives every new backup.';
export const kNoBackupWarning = 'No backup has been recorded yet. Back up now to protect the data.';
export const kOldBackupWarning = 'The last backup is more than 24 hours old. Back up now.';
export const kClearWord = 'CLEAR';
export const kRestoreDialogTitle = 'Choose a Wexlo backup';
export const kRestoreWarning =
  'This backup will replace the current data the next time Wexlo opens. The app first saves a ' +
  'safety copy and blocks all changes until it restarts. Restoring also brings back the accounts ' +
  'and PINs from that backup, including staff who were deactivated since then.';
export const kStageRestore = 'Stage restore';

const kDayMs = 24 * 60 * 60 * 1000;

/** The warning over the status: none recorded, or older than 24 hours; null when recent. */
export function backupAgeWarning(lastBackupAt: string | null, now: number): string | null {
  if (lastBackupAt === null) return kNoBackupWarning;
  const at = Date.parse(lastBackupAt);
  if (Number.isNaN(at)) return kNoBackupWarning;
  return now - at > kDayMs ? kOldBackupWarning : null;
}

/** The second folder's status line; null while no second folder is set. */
export function mirrorStatusText(settings: BackupSettings): string | null {
  if (settings.mirrorDir === null) return null;
  const status = settings.mirrorStatus;
  if (status !== null && status.startsWith('failed')) {
    const reason = status.replace(/^failed:\s*/, '');
    return `The last copy to the second folder failed: ${reason}`;
  }
  if (status === 'ok') return 'The last backup was copied to the second folder.';
  return 'The second folder will receive the next backup.';
}

export function clearedNotice(cleared: ClearedOrders): string {
  return (
    `Removed ${cleared.orders} orders and ${cleared.customers} customers. ` +
    `A backup from just before is saved at ${cleared.backupPath}.`
  );
}
