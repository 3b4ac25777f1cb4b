// The Printers tab of Admin: the installed printers, and which of the available ones prints bills
// and which prints garment tags.

import { useEffect, useRef, useState } from 'preact/hooks';
import { invoke } from '../bridge';
import { Field, type Choice } from '../forms';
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

  const choices: Choice[] = [
    { value: '', label: 'Select a printer' },
    ...(printers ?? [])
      .filter((printer) => printer.isAvailable)
      .map((printer) => ({ value: printer.id, label: printer.name })),
  ];

  return (
    <div class="printers">
      <section class="printer-box" aria-labelledby="printers-installed">
        <div class="printer-box-head">
          <h2 id="printers-installed">Installed printers</h2>
          <button
            type="button"
            data-testid="printers-refresh"
            disabled={listing}
            onClick={() => void list(shell.beginAction())}
          >
            Refresh printer list
          </button>
        </div>
        <ul class="printer-list" data-testid="printer-list">
          {(printers ?? []).map((printer) => (
            <li key={printer.id} class="printer-row" data-testid="printer" data-printer-id={printer.id}>
              <span class="printer-name">{printer.name}</span>
              <span
                class={printer.isAvailable ? 'state active' : 'state inactive'}
                data-testid="printer-availability"
              >
                {printer.isAvailable ? 'Available' : 'Unavailable'}
              </span>
              {printer.isDefault && (
                <span class="state default" data-testid="printer-default">
                  System default
                </span>
              )}
            </li>
          ))}
        </ul>
      </section>
      <form
        class="printer-box printer-choices"
        data-testid="printers-form"
        onSubmit={(event) => void save(event)}
      >
        <h2>Printers for bills and tags</h2>
        <Field
          spec={{ label: 'Bill printer', testId: 'bill-printer', kind: 'choice', options: choices }}
          value={bill}
          onValue={setBill}
        />
        <Field
          spec={{ label: 'Tag printer', testId: 'tag-printer', kind: 'choice', options: choices }}
          value={tags}
          onValue={setTags}
        />
        <button type="submit" class="primary" data-testid="printers-save" disabled={saving}>
          {saving ? 'Saving…' : 'Save printers'}
        </button>
      </form>
    </div>
  );
}
