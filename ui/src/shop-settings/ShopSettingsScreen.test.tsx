import { act } from 'preact/test-utils';
import { afterEach, beforeEach, describe, expect, it } from 'vitest';
import { admin, bootstrapWith } from '../testing/accounts';
import { FakeChannel, fails, removeChannel } from '../testing/fakeChannel';
import { click, find, flush, get, renderPage, submit, text, type, unmountPage } from '../testing/dom';
import type { ShopSettings } from './settingsForm';

const stored: ShopSettings = {
  shopName: 'Wexlo',
  shopAddress: '',
  shopPhone: '',
  receiptFooter: 'Thank you for choosing us.',
  receiptMessage: '',
  orderPrefix: 'SL2',
  printShopNameOnBill: true,
  printShopAddress: true,
  printShopPhone: true,
  printCustomerPhone: true,
  printReceivedAt: true,
  printReadyBy: true,
  printShopNameOnTags: false,
  tagLine: '',
  tagLengthMm: 32.5,
};

let channel: FakeChannel;

beforeEach(() => {
  channel = new FakeChannel().install();
  channel.handlers.counter_bootstrap = () =>
    bootstrapWith([admin])({ authenticated: true, account: admin });
  channel.handlers.counter_get_shop_settings = () => stored;
  channel.handlers.counter_get_catalogue = () => ({ garments: [], services: [], rates: [] });
});
afterEach(() => {
  unmountPage();
  removeChannel();
});

async function open() {
  const shell = await renderPage();
  await act(() => shell.navigate('shop-settings'));
  await flush();
  return shell;
}

const saves = () => channel.commands().filter(([name]) => name === 'counter_save_shop_settings');

describe('shop settings', () => {
  it('fills the form from the saved settings; save and discard wait for a change', async () => {
    await open();
    expect((get('settings-shopName') as HTMLInputElement).value).toBe('Wexlo');
    expect((get('settings-tagLengthMm') as HTMLInputElement).value).toBe('32.5');
    expect((get('settings-save') as HTMLButtonElement).disabled).toBe(true);
    expect((get('settings-discard') as HTMLButtonElement).disabled).toBe(true);
    await type('settings-shopName', 'Clean Corner');
    expect((get('settings-save') as HTMLButtonElement).disabled).toBe(false);
    expect(text('preview-shop-name')).toBe('CLEAN CORNER');
    await click(get('settings-discard'));
    expect((get('settings-shopName') as HTMLInputElement).value).toBe('Wexlo');
  });

  it('sends every setting with the texts trimmed and keeps the answer as the saved state', async () => {
    channel.handlers.counter_save_shop_settings = (args) => ({ ...(args.settings as ShopSettings) });
    await open();
    await type('settings-shopName', '  Clean Corner ');
    await click(get('settings-printShopPhone'));
    await submit('settings-form');
    expect(saves()).toStrictEqual([
      [
        'counter_save_shop_settings',
        { settings: { ...stored, shopName: 'Clean Corner', printShopPhone: false } },
      ],
    ]);
    expect(text('alert-notice')).toBe('Shop and print settings saved. New orders use them.');
    expect((get('settings-save') as HTMLButtonElement).disabled).toBe(true);
  });

  it('a failing check stops before any call and keeps what was typed', async () => {
    await open();
    await type('settings-tagLine', 'a\tb');
    await submit('settings-form');
    expect(text('alert-error')).toBe('Tag line cannot contain control characters.');
    expect(saves()).toStrictEqual([]);
    await type('settings-tagLine', '');
    await type('settings-tagLengthMm', '32.55');
    await submit('settings-form');
    expect(text('alert-error')).toBe('Tag cut length can have at most one decimal place.');
    expect((get('settings-tagLengthMm') as HTMLInputElement).value).toBe('32.55');
  });

  it("shows the program's refusal unchanged", async () => {
    channel.handlers.counter_save_shop_settings = fails('The bill number prefix must be 1 to 6 letters or digits.');
    await open();
    await type('settings-receiptMessage', 'Open daily');
    await submit('settings-form');
    expect(text('alert-error')).toBe('The bill number prefix must be 1 to 6 letters or digits.');
    expect((get('settings-receiptMessage') as HTMLInputElement).value).toBe('Open daily');
  });

  it('says beside the save button what the last save came to, until the form changes again', async () => {
    let answer: (args: Record<string, unknown>) => unknown = fails('The database is busy.');
    channel.handlers.counter_save_shop_settings = (args) => answer(args);
    await open();
    expect(find('settings-outcome')).toBeNull();
    await type('settings-shopName', '');
    await submit('settings-form');
    expect(text('settings-outcome')).toBe('Enter the shop name.');
    await type('settings-shopName', 'Clean Corner');
    expect(find('settings-outcome')).toBeNull();
    await submit('settings-form');
    expect(text('settings-outcome')).toBe('The database is busy.');
    answer = (args) => ({ ...(args.settings as ShopSettings) });
    await submit('settings-form');
    expect(text('settings-outcome')).toBe('Shop and print settings saved. New orders use them.');
    expect(get('settings-actions').contains(get('settings-save'))).toBe(true);
    await type('settings-tagLine', 'Handle with care');
    expect(find('settings-outcome')).toBeNull();
  });

  it('shows texts from the database as text, not markup', async () => {
    channel.handlers.counter_get_shop_settings = () => ({ ...stored, receiptFooter: '<b>bold</b>' });
    await open();
    expect(get('preview-footer').textContent).toBe('<b>bold</b>');
    expect(get('preview-footer').querySelector('b')).toBeNull();
  });
});
