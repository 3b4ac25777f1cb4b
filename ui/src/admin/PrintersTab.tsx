// The Printers tab of Admin: the installed printers, and which of the available ones prints bills
// and which prints garment tags.

import { useEffect, useRef, useState } from 'preact/hooks';
import { invoke } from '../bridge';
import type { ScreenProps } from '../screens';
import type { ActionReport } from '../shell/controller';

export const kPrinterProfilesSaved = 'Printer profiles saved.';

export interface PrinterInfo {
  id: string;
  name: string;
  isDefault: boolean;
  isAvailable: boolean;
}

interface Profiles {
  billPrinterId: string;
  tagPrinterId: string;
}

export function PrintersTab({ shell }: ScreenProps) {
  const [printers, setPrinters] = useState<PrinterInfo[] | null>(null);
  const [bill, setBill] = useState('');
  const [tags, setTags] = useState('');
  const [saving, setSaving] = useState(false);
  const [listing, setListing] = useState(false);
  const saveRunning = useRef(false);
  const listRequest = useRef(0);

  const list = async (report: ActionReport) => {
    const mine = ++listRequest.current;
    setListing(true);
    try {
      const listed = await invoke<PrinterInfo[]>('counter_enumerate_printers');
      if (report.current() && mine === listRequest.current) setPrinters(listed);
    } catch (failure) {
      report.fail(failure);
    } finally {
      if (mine === listRequest.current) setListing(false);
    }
  };

  useEffect(() => {
    const report = shell.beginAction();
    void list(report);
    void (async () => {
      try {
        const profiles = await invoke<Profiles | null>('counter_get_printer_profiles');
        if (profiles !== null && report.current()) {
          setBill(profiles.billPrinterId);
          setTags(profiles.tagPrinterId);
        }
      } catch (failure) {
        report.fail(failure);
      }
    })();
  }, []);

  const save = async (event: Event) => {
    event.preventDefault();
    if (saveRunning.current) return;
    saveRunning.current = true;
    setSaving(true);
    const report = shell.beginAction();
    try {
      await invoke('counter_set_printer_profiles', {
        profiles: { billPrinterId: bill, tagPrinterId: tags },
      });
      report.notify(kPrinterProfilesSaved);
    } catch (failure) {
      report.fail(failure);
    } finally {
      saveRunning.current = false;
      setSaving(false);
    }
  };

  const available = (printers ?? []).filter((printer) => printer.isAvailable);
  const choice = (testId: string, label: string, value: string, set: (id: string) => void) => (
    <label>
      {label}
      <select
        data-testid={testId}
        value={value}
        onChange={(event) => set((event.target as HTMLSelectElement).value)}
      >
        <option value="">Select a printer</option>
        {available.map((printer) => (
          <option key={printer.id} value={printer.id}>
            {printer.name}
          </option>
        ))}
      </select>
    </label>
  );

  return (
    <div class="printers">
      <ul data-testid="printer-list">
        {(printers ?? []).map((printer) => (
          <li key={printer.id} data-testid="printer" data-printer-id={printer.id}>
            <span>{printer.name}</span>
            <span data-testid="printer-availability">
              {printer.isAvailable ? 'Available' : 'Unavailable'}
            </span>
            {printer.isDefault && <span data-testid="printer-default">System default</span>}
          </li>
        ))}
      </ul>
      <button
        type="button"
        data-testid="printers-refresh"
        disabled={listing}
        onClick={() => void list(shell.beginAction())}
      >
        Refresh printer list
      </button>
      <form data-testid="printers-form" onSubmit={(event) => void save(event)}>
        {choice('bill-printer', 'Bill printer', bill, setBill)}
        {choice('tag-printer', 'Tag printer', tags, setTags)}
        <button type="submit" data-testid="printers-save" disabled={saving}>
          {saving ? 'Saving…' : 'Save printers'}
        </button>
      </form>
    </div>
  );
}
