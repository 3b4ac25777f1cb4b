import { act } from 'preact/test-utils';
import { afterEach, beforeEach, describe, expect, it } from 'vitest';
import { admin, bootstrapWith } from '../testing/accounts';
import { FakeChannel, fails, removeChannel } from '../testing/fakeChannel';
import { all, click, flush, get, renderPage as renderShell, submit, text, type, unmountPage } from '../testing/dom';
import type { Catalogue } from '../types';

const catalogue: Catalogue = {
  garments: [
    { id: 'g-shirt', nameEn: 'Shirt', imageKey: 'shirt-only', billingUnit: 'piece', active: 1 },
    { id: 'g-old', nameEn: 'Old coat', imageKey: 'coat', billingUnit: 'piece', active: 0 },
  ],
  services: [{ id: 'svc-iron', key: 'iron', name: 'Iron', active: 1 }],
  rates: [{ garmentId: 'g-shirt', serviceId: 'svc-iron', priceMinor: 1000, configured: 1, available: 1 }],
};

let channel: FakeChannel;

beforeEach(() => {
  channel = new FakeChannel().install();
  channel.handlers.counter_bootstrap = () =>
    bootstrapWith([admin])({ authenticated: true, account: admin });
  channel.handlers.counter_get_catalogue = () => catalogue;
});
afterEach(() => {
  unmountPage();
  removeChannel();
});

const saves = () => channel.commands().filter(([name]) => name === 'counter_save_rate_card');

/** The page opened on the Admin section, whose first tab is the rate card. */
async function renderPage() {
  const shell = await renderShell();
  await act(() => shell.navigate('admin'));
  await flush();
  return shell;
}

describe('rate card', () => {
  it('opens first in Admin with the prices as rupees and the removed rows named', async () => {
    await renderPage();
    expect(get('admin-tab-rate-card').getAttribute('aria-selected')).toBe('true');
    expect((get('rate-price') as HTMLInputElement).value).toBe('10');
    expect(text('rate-card-pending')).toBe('No changes');
    expect(text('rate-removed-earlier')).toBe(
      'Removed earlier: Old coat. Add one again with the same name to bring it back with its prices.',
    );
  });

  it('saves the changes, then restarts from the catalogue it answers with', async () => {
    const saved: Catalogue = {
      ...catalogue,
      rates: [{ garmentId: 'g-shirt', serviceId: 'svc-iron', priceMinor: 1250, configured: 1, available: 1 }],
    };
    channel.handlers.counter_save_rate_card = () => saved;
    const shell = await renderPage();
    await type('rate-price', '12.5');
    await type('rate-add-garment-name', 'Silk kurta');
    await submit('rate-add-garment');
    expect(text('rate-card-pending')).toBe('2 changes not saved');
    await click(get('rate-card-save'));
    const [[, args]] = saves();
    const changes = args.changes as Record<string, unknown[]>;
    expect(changes.prices).toStrictEqual([{ garmentId: 'g-shirt', serviceId: 'svc-iron', priceMinor: 1250 }]);
    expect(changes.newGarments).toHaveLength(1);
    expect((changes.newGarments[0] as { ref: string }).ref).toMatch(/^new:\d+$/);
    expect(text('alert-notice')).toBe('Rate card saved. New orders use it now.');
    expect(shell.getState().catalogue).toStrictEqual(saved);
    expect(all('rate-garment')).toHaveLength(1);
    expect(text('rate-card-pending')).toBe('No changes');
  });

  it('a problem blocks saving before any call', async () => {
    await renderPage();
    await type('rate-price', '12.555');
    await click(get('rate-card-save'));
    expect(text('alert-error')).toBe('Check the price of Shirt for Iron: type it like 150 or 12.50.');
    expect(saves()).toStrictEqual([]);
    await type('rate-add-garment-name', ' shirt ');
    await submit('rate-add-garment');
    expect(text('alert-error')).toBe('A garment called shirt already exists.');
  });

  it('a refused save keeps the edits', async () => {
    channel.handlers.counter_save_rate_card = fails('Ironing services are unavailable for shoes.');
    await renderPage();
    await type('rate-price', '15');
    await click(get('rate-card-save'));
    expect(text('alert-error')).toBe('Ironing services are unavailable for shoes.');
    expect((get('rate-price') as HTMLInputElement).value).toBe('15');
    await click(get('rate-card-undo'));
    await flush();
    expect((get('rate-price') as HTMLInputElement).value).toBe('10');
  });
});
