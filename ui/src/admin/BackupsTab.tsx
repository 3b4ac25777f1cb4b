// The Backups tab of Admin: where backups go and when the last one ran, "Back up now", the second
// backup folder, restoring a backup through the two native dialogs, and clearing every order.

import { useEffect, useRef, useState } from 'preact/hooks';
import { invoke, messageDialog, openFileDialog } from '../bridge';
import { SubmitButton, TextField } from '../forms';
import type { ScreenProps } from '../screens';
import type { ActionReport } from '../shell/controller';
import {
  backupAgeWarning,
  type BackupSettings,
  type ClearedOrders,
  clearedNotice,
  kBackupSaved,
  kClearWord,
  kMirrorCleared,
  kMirrorSaved,
  kRestoreDialogTitle,
  kRestoreWarning,
  kStageRestore,
  mirrorStatusText,
} from './backups';

export function BackupsTab({ shell }: ScreenProps) {
  const [settings, setSettings] = useState<BackupSettings | null>(null);
  const [mirror, setMirror] = useState('');
  const [pending, setPending] = useState<ReadonlySet<string>>(new Set());
  const [clearing, setClearing] = useState(false);
  const [confirmation, setConfirmation] = useState('');
  const running = useRef(new Set<string>());
  const request = useRef(0);

  const mark = (key: string, busy: boolean) => {
    if (busy) running.current.add(key);
    else running.current.delete(key);
    setPending(new Set(running.current));
  };

  const show = (next: BackupSettings) => {
    setSettings(next);
    setMirror(next.mirrorDir ?? '');
  };

  const load = async (report: ActionReport) => {
    const mine = ++request.current;
    try {
      const loaded = await invoke<BackupSettings>('counter_backup_settings');
      if (report.current() && mine === request.current) show(loaded);
    } catch (failure) {
      report.fail(failure);
    }
  };

  // One call per button at a time; the notice on success, the sentence on failure.
  const run = async (key: string, call: (report: ActionReport) => Promise<string | null>) => {
    if (running.current.has(key)) return;
    const report = shell.beginAction();
    mark(key, true);
    try {
      const notice = await call(report);
      if (notice !== null) report.notify(notice);
    } catch (failure) {
      report.fail(failure);
    } finally {
      mark(key, false);
    }
  };

  useEffect(() => {
    void load(shell.beginAction());
  }, []);

  const backUpNow = () =>
    void run('backup', async (report) => {
      const answered = await invoke<BackupSettings>('counter_backup_now');
      request.current++;
      if (report.current()) show(answered);
      return kBackupSaved;
    });

  const saveMirror = (event: Event) => {
    event.preventDefault();
    void run('mirror', async (report) => {
      const directory = mirror.trim() === '' ? null : mirror;
      await invoke('counter_set_backup_mirror', { directory });
      await load(report);
      return directory === null ? kMirrorCleared : kMirrorSaved;
    });
  };

  const restore = () =>
    void run('restore', async () => {
      const chosen = await openFileDialog({
        title: kRestoreDialogTitle,
        filters: [{ name: 'SQLite database', extensions: ['db'] }],
      });
      if (chosen === null) return null;
      const pressed = await messageDialog({
        title: 'Restore backup',
        message: kRestoreWarning,
        kind: 'warning',
        buttons: [kStageRestore, 'Cancel'],
      });
      if (pressed !== kStageRestore) return null;
      const answer = await invoke<string>('counter_restore_backup', { sourcePath: chosen });
      shell.markRestoreStaged();
      return answer;
    });

  const clearAll = (event: Event) => {
    event.preventDefault();
    if (confirmation.trim() !== kClearWord) return;
    void run('clear', async (report) => {
      const cleared = await invoke<ClearedOrders>('counter_clear_all_orders', { confirmation });
      setClearing(false);
      setConfirmation('');
      await load(report);
      return clearedNotice(cleared);
    });
  };

  const warning = settings === null ? null : backupAgeWarning(settings.lastBackupAt, Date.now());
  const mirrorStatus = settings === null ? null : mirrorStatusText(settings);

  return (
    <div class="backups">
      <h2>Backups</h2>
      {settings !== null && (
        <dl class="backup-status">
          <dt>Backup folder</dt>
          <dd data-testid="backup-folder">{settings.folder}</dd>
          <dt>Last backup</dt>
          <dd data-testid="backup-last">
            {settings.lastBackupAt === null
              ? 'None yet'
              : new Date(settings.lastBackupAt).toLocaleString()}
          </dd>
        </dl>
      )}
      {warning !== null && (
        <p class="warning" role="alert" data-testid="backup-warning">
          {warning}
        </p>
      )}
      <button
        type="button"
        class="primary"
        disabled={pending.has('backup')}
        onClick={backUpNow}
        data-testid="backup-now"
      >
        Back up now
      </button>

      <form class="inline-form" onSubmit={saveMirror} data-testid="backup-mirror-form">
        <h3>Second backup folder</h3>
        <TextField
          label="Folder on another drive (for example a USB stick)"
          value={mirror}
          onValue={setMirror}
          testId="backup-mirror-input"
        />
        <SubmitButton disabled={pending.has('mirror')} testId="backup-mirror-save">
          Save folder
        </SubmitButton>
      </form>
      {mirrorStatus !== null && (
        <p class="muted" data-testid="backup-mirror-status">
          {mirrorStatus}
        </p>
      )}

      <h3>Restore</h3>
      <button
        type="button"
        disabled={pending.has('restore')}
        onClick={restore}
        data-testid="backup-restore"
      >
        Restore from backup…
      </button>

      <h3>Start afresh</h3>
      {clearing ? (
        <form class="inline-form" onSubmit={clearAll} data-testid="clear-all-form">
          <TextField
            label={`Type ${kClearWord} to remove every order and customer`}
            value={confirmation}
            onValue={setConfirmation}
            testId="clear-all-input"
          />
          <SubmitButton
            disabled={confirmation.trim() !== kClearWord || pending.has('clear')}
            testId="clear-all-submit"
          >
            Remove every order and customer
          </SubmitButton>
          <button
            type="button"
            onClick={() => {
              setClearing(false);
              setConfirmation('');
            }}
            data-testid="clear-all-keep"
          >
            Keep everything
          </button>
        </form>
      ) : (
        <button type="button" onClick={() => setClearing(true)} data-testid="clear-all-open">
          Clear all orders…
        </button>
      )}
    </div>
  );
}
