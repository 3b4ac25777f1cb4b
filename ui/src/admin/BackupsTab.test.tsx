import { act } from 'preact/test-utils';
import { afterEach, beforeEach, describe, expect, it } from 'vitest';
import { admin, bootstrapWith } from '../testing/accounts';
import { FakeChannel, fails, removeChannel } from '../testing/fakeChannel';
import { click, find, flush, get, renderPage, submit, text, type, unmountPage } from '../testing/dom';
import {
  backupAgeWarning,
  type BackupSettings,
  kNoBackupWarning,
  kOldBackupWarning,
  kRestoreWarning,
  mirrorStatusText,
} from './backups';

const bootstrap = bootstrapWith([admin]);
const recent = new Date(Date.now() - 60_000).toISOString();

let channel: FakeChannel;
let settings: BackupSettings;

beforeEach(() => {
  channel = new FakeChannel().install();
  settings = { folder: '/data/backups', mirrorDir: null, mirrorStatus: null, lastBackupAt: null };
  channel.handlers.counter_bootstrap = () => bootstrap({ authenticated: true, account: admin });
  channel.handlers.counter_backup_settings = () => settings;
});
afterEach(() => {
  unmountPage();
  removeChannel();
});

async function renderBackupsTab() {
  const shell = await renderPage();
  await act(() => shell.navigate('admin'));
  await click(get('admin-tab-backups'));
  await flush();
  return shell;
}

function sent(name: string) {
  return channel.commands().filter(([command]) => command === name);
}

describe('backup status', () => {
  it('warns when no backup is recorded or the last is older than a day', () => {
    const now = Date.parse('2026-01-05T10:00:00Z');
    expect(backupAgeWarning(null, now)).toBe(kNoBackupWarning);
    expect(backupAgeWarning('2026-01-05T09:00:00+00:00', now)).toBeNull();
    expect(backupAgeWarning('2026-01-04T10:00:00+00:00', now)).toBeNull();
    expect(backupAgeWarning('2026-01-04T09:59:59+00:00', now)).toBe(kOldBackupWarning);
  });

  it('describes the second folder from its status', () => {
    const base = { folder: '/b', lastBackupAt: null };
    expect(mirrorStatusText({ ...base, mirrorDir: null, mirrorStatus: 'ok' })).toBeNull();
    expect(mirrorStatusText({ ...base, mirrorDir: '/usb', mirrorStatus: 'ok' })).toBe(
      'The last backup was copied to the second folder.',
    );
    expect(mirrorStatusText({ ...base, mirrorDir: '/usb', mirrorStatus: 'failed:   disk full' })).toBe(
      'The last copy to the second folder failed: disk full',
    );
    expect(mirrorStatusText({ ...base, mirrorDir: '/usb', mirrorStatus: null })).toBe(
      'The second folder will receive the next backup.',
    );
  });

  it('shows the folder, backs up now and shows the new status', async () => {
    await renderBackupsTab();
    expect(text('backup-folder')).toBe('/data/backups');
    expect(text('backup-warning')).toBe(kNoBackupWarning);
    channel.handlers.counter_backup_now = () => ({ ...settings, lastBackupAt: recent });
    await click(get('backup-now'));
    expect(sent('counter_backup_now')).toHaveLength(1);
    expect(find('backup-warning')).toBeNull();
    expect(text('alert-notice')).toBe('Backup saved.');
  });

  it('saves or clears the second folder and reloads the settings', async () => {
    await renderBackupsTab();
    channel.handlers.counter_set_backup_mirror = (args) => {
      settings = { ...settings, mirrorDir: args.directory as string | null };
      return null;
    };
    await type('backup-mirror-input', '/media/usb');
    await submit('backup-mirror-form');
    expect(sent('counter_set_backup_mirror').at(-1)).toStrictEqual([
      'counter_set_backup_mirror',
      { directory: '/media/usb' },
    ]);
    expect(text('alert-notice')).toBe('Second backup folder saved. It receives every new backup.');
    expect(text('backup-mirror-status')).toBe('The second folder will receive the next backup.');

    await type('backup-mirror-input', '   ');
    await submit('backup-mirror-form');
    expect(sent('counter_set_backup_mirror').at(-1)).toStrictEqual([
      'counter_set_backup_mirror',
      { directory: null },
    ]);
    expect(text('alert-notice')).toBe('Second backup folder cleared.');
    expect(find('backup-mirror-status')).toBeNull();
  });

  it('shows a refused folder as sent back', async () => {
    await renderBackupsTab();
    channel.handlers.counter_set_backup_mirror = fails('Choose a folder outside the app\'s own data folder.');
    await type('backup-mirror-input', '/data');
    await submit('backup-mirror-form');
    expect(text('alert-error')).toBe("Choose a folder outside the app's own data folder.");
  });
});

describe('restore', () => {
  it('asks for a file, warns, stages the restore and keeps the banner on', async () => {
    await renderBackupsTab();
    const dialogs: Record<string, unknown>[] = [];
    channel.dialog = (request) => {
      dialogs.push(request);
      return request.type === 'dialog.open' ? '/media/usb/laundry-1.db' : 'Stage restore';
    };
    channel.handlers.counter_restore_backup = () => 'Restore staged. Close and reopen the app to apply it.';
    await click(get('backup-restore'));
    expect(dialogs).toStrictEqual([
      {
        type: 'dialog.open',
        title: 'Choose a Wexlo backup',
        multiple: false,
        directory: false,
        filters: [{ name: 'SQLite database', extensions: ['db'] }],
      },
      {
        type: 'dialog.message',
        title: 'Restore backup',
        message: kRestoreWarning,
        kind: 'warning',
        buttons: ['Stage restore', 'Cancel'],
      },
    ]);
    expect(sent('counter_restore_backup')).toStrictEqual([
      ['counter_restore_backup', { sourcePath: '/media/usb/laundry-1.db' }],
    ]);
    expect(text('alert-notice')).toBe('Restore staged. Close and reopen the app to apply it.');
    expect(find('restore-banner')).not.toBeNull();
  });

  it('stops when no file is chosen or the warning is not confirmed', async () => {
    await renderBackupsTab();
    for (const [file, button] of [
      [null, null],
      ['/b.db', 'Cancel'],
      ['/b.db', null],
    ] as const) {
      channel.dialog = (request) => (request.type === 'dialog.open' ? file : button);
      await click(get('backup-restore'));
    }
    expect(sent('counter_restore_backup')).toStrictEqual([]);
    expect(find('restore-banner')).toBeNull();
  });
});

describe('clear all', () => {
  it('enables the clearing only for the word CLEAR and reports what went', async () => {
    await renderBackupsTab();
    await click(get('clear-all-open'));
    const button = () => get('clear-all-submit') as HTMLButtonElement;
    for (const typed of ['', 'clear', 'CLEAR.']) {
      await type('clear-all-input', typed);
      expect(button().disabled).toBe(true);
    }
    channel.handlers.counter_clear_all_orders = () => ({
      orders: 12,
      customers: 5,
      backupPath: '/data/backups/laundry-1.db',
    });
    await type('clear-all-input', ' CLEAR ');
    expect(button().disabled).toBe(false);
    await submit('clear-all-form');
    expect(sent('counter_clear_all_orders')).toStrictEqual([
      ['counter_clear_all_orders', { confirmation: ' CLEAR ' }],
    ]);
    expect(text('alert-notice')).toBe(
      'Removed 12 orders and 5 customers. A backup from just before is saved at /data/backups/laundry-1.db.',
    );
    expect(find('clear-all-form')).toBeNull();
    expect(sent('counter_backup_settings')).toHaveLength(2);
  });

  it('keeps everything when closed', async () => {
    await renderBackupsTab();
    await click(get('clear-all-open'));
    await type('clear-all-input', 'CLEAR');
    await click(get('clear-all-keep'));
    expect(find('clear-all-form')).toBeNull();
    expect(sent('counter_clear_all_orders')).toStrictEqual([]);
  });
});
