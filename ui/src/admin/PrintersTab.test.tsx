import { act } from 'preact/test-utils';
import { afterEach, beforeEach, describe, expect, it } from 'vitest';
import { admin, bootstrapWith } from '../testing/accounts';
import { deferred, FakeChannel, fails, removeChannel } from '../testing/fakeChannel';
import { all, click, flush, get, renderPage, submit, text, unmountPage } from '../testing/dom';
import { kPrinterProfilesSaved, type PrinterInfo } from './PrintersTab';

const bootstrap = bootstrapWith([admin]);
const front: PrinterInfo = { id: 'Front', name: 'Front', isDefault: true, isAvailable: true };
const tags: PrinterInfo = { id: 'Tags', name: 'Tags', isDefault: false, isAvailable: true };
const broken: PrinterInfo = { id: 'Broken', name: 'Broken', isDefault: false, isAvailable: false };

let channel: FakeChannel;

beforeEach(() => {
  channel = new FakeChannel().install();
  channel.handlers.counter_bootstrap = () => bootstrap({ authenticated: true, account: admin });
  channel.handlers.counter_enumerate_printers = () => [front, tags, broken];
  channel.handlers.counter_get_printer_profiles = () => null;
  channel.handlers.counter_set_printer_profiles = () => null;
});
afterEach(async () => {
  await flush();
  unmountPage();
  removeChannel();
  // Preact runs effects queued outside act() after a frame, or after 100 ms without one; let such a
  // callback run while the test document still exists.
  await new Promise((done) => setTimeout(done, 120));
});

async function renderPrintersTab() {
  const shell = await renderPage();
  await act(() => shell.navigate('admin'));
  await click(get('admin-tab-printers'));
  await flush();
}

function options(testId: string): string[] {
  return [...(get(testId) as HTMLSelectElement).options].map((option) => option.value);
}

async function choose(testId: string, value: string) {
  const select = get(testId) as HTMLSelectElement;
  select.value = value;
  select.dispatchEvent(new Event('change', { bubbles: true }));
  await flush();
}

function sent(name: string) {
  return channel.commands().filter(([command]) => command === name);
}

describe('printers', () => {
  it('lists every printer with its availability and default, and offers only the available', async () => {
    await renderPrintersTab();
    expect(sent('counter_enumerate_printers')).toHaveLength(1);
    expect(sent('counter_get_printer_profiles')).toHaveLength(1);
    const rows = all('printer');
    expect(rows.map((row) => row.dataset.printerId)).toStrictEqual(['Front', 'Tags', 'Broken']);
    expect(all('printer-availability').map((cell) => cell.textContent)).toStrictEqual([
      'Available',
      'Available',
      'Unavailable',
    ]);
    expect(all('printer-default')).toHaveLength(1);
    expect(rows[0].textContent).toContain('System default');
    expect(options('bill-printer')).toStrictEqual(['', 'Front', 'Tags']);
    expect(options('tag-printer')).toStrictEqual(['', 'Front', 'Tags']);
    expect((get('bill-printer') as HTMLSelectElement).options[0].textContent).toBe('Select a printer');
  });

  it('starts from the saved profile and saves both choices', async () => {
    channel.handlers.counter_get_printer_profiles = () => ({ billPrinterId: 'Front', tagPrinterId: 'Tags' });
    await renderPrintersTab();
    expect((get('bill-printer') as HTMLSelectElement).value).toBe('Front');
    expect((get('tag-printer') as HTMLSelectElement).value).toBe('Tags');
    await choose('bill-printer', 'Tags');
    await choose('tag-printer', 'Front');
    await click(get('printers-save'));
    expect(sent('counter_set_printer_profiles')).toStrictEqual([
      ['counter_set_printer_profiles', { profiles: { billPrinterId: 'Tags', tagPrinterId: 'Front' } }],
    ]);
    expect(text('alert-notice')).toBe(kPrinterProfilesSaved);
  });

  it('sends an empty text for a role without a printer and shows the refusal', async () => {
    channel.handlers.counter_set_printer_profiles = fails('Selected printer is not available: ');
    await renderPrintersTab();
    await choose('tag-printer', 'Tags');
    await click(get('printers-save'));
    expect(sent('counter_set_printer_profiles')[0][1]).toStrictEqual({
      profiles: { billPrinterId: '', tagPrinterId: 'Tags' },
    });
    expect(text('alert-error')).toBe('Selected printer is not available: ');
  });

  it('saves once however often it is pressed while saving, and lists again on refresh', async () => {
    const answer = deferred<null>();
    channel.handlers.counter_set_printer_profiles = () => answer.promise;
    await renderPrintersTab();
    await submit('printers-form');
    await submit('printers-form');
    expect(sent('counter_set_printer_profiles')).toHaveLength(1);
    answer.resolve(null);
    await flush();
    channel.handlers.counter_enumerate_printers = () => [tags];
    await click(get('printers-refresh'));
    expect(all('printer').map((row) => row.dataset.printerId)).toStrictEqual(['Tags']);
    expect(options('bill-printer')).toStrictEqual(['', 'Tags']);
  });

  it('shows a failed printer listing as its sentence', async () => {
    channel.handlers.counter_enumerate_printers = fails('Print adapter failed: lpstat: scheduler not responding');
    await renderPrintersTab();
    expect(text('alert-error')).toBe('Print adapter failed: lpstat: scheduler not responding');
  });
});
