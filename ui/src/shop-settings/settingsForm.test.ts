import { describe, expect, it } from 'vitest';
import {
  firstProblem,
  formFrom,
  previewShopName,
  sameForm,
  settingsToSave,
  type SettingsForm,
  type ShopSettings,
} from './settingsForm';

const loaded: ShopSettings = {
  shopName: 'Wexlo',
  shopAddress: '',
  shopPhone: '',
  receiptFooter: 'Thank you for choosing us.',
  receiptMessage: '',
  orderPrefix: 'LA',
  printShopNameOnBill: true,
  printShopAddress: true,
  printShopPhone: true,
  printCustomerPhone: true,
  printReceivedAt: true,
  printReadyBy: true,
  printShopNameOnTags: false,
  tagLine: '',
  tagLengthMm: 30,
};

const form = (patch: Partial<SettingsForm>): SettingsForm => ({ ...formFrom(loaded), ...patch });

describe('checks before saving', () => {
  it.each<[string, Partial<SettingsForm>, string]>([
    ['an empty name', { shopName: '  ', tagLengthMm: '5' }, 'Enter the shop name.'],
    ['a tab in the name', { shopName: 'A\tB' }, 'Shop name cannot contain control characters.'],
    ['a line feed in the address', { shopAddress: 'a\nb' }, 'Address cannot contain control characters.'],
    ['a C1 control in the tag line', { tagLine: 'a\u0085b' }, 'Tag line cannot contain control characters.'],
    ['control before length', { shopPhone: '1\t'.repeat(30) + '1' }, 'Phone cannot contain control characters.'],
    ['a long name', { shopName: 'n'.repeat(61) }, 'Shop name must be 60 characters or fewer.'],
    ['a long footer', { receiptFooter: 'f'.repeat(601) }, 'Bill footer / terms must be 600 characters or fewer.'],
    ['a short tag', { tagLengthMm: '29.9' }, 'Tag cut length must be between 30 and 200 mm.'],
    ['a long tag', { tagLengthMm: '200.1' }, 'Tag cut length must be between 30 and 200 mm.'],
    ['no number', { tagLengthMm: 'abc' }, 'Tag cut length must be between 30 and 200 mm.'],
    ['two decimals', { tagLengthMm: '32.55' }, 'Tag cut length can have at most one decimal place.'],
  ])('%s', (_what, patch, message) => {
    expect(firstProblem(form(patch))).toBe(message);
  });

  it('allows line feeds in the footer, limits counted in characters, and the edge lengths', () => {
    expect(
      firstProblem(
        form({
          receiptFooter: 'Line one\nLine two',
          shopName: 'स'.repeat(60),
          tagLine: 'ट'.repeat(40),
          tagLengthMm: '200',
        }),
      ),
    ).toBeNull();
    expect(firstProblem(form({ tagLengthMm: '32.5' }))).toBeNull();
    expect(firstProblem(form({ shopName: '  Clean Corner\n' }))).toBeNull();
  });
});

describe('what a save sends', () => {
  it('the loaded settings with the form, texts trimmed, the tag length as a number', () => {
    const sent = settingsToSave(
      { ...loaded, orderPrefix: 'SL2' },
      form({ shopName: '  Clean Corner ', printShopPhone: false, tagLengthMm: ' 32.5 ' }),
    );
    expect(sent).toStrictEqual({
      ...loaded,
      orderPrefix: 'SL2',
      shopName: 'Clean Corner',
      printShopPhone: false,
      tagLengthMm: 32.5,
    });
  });

  it('tells a changed form from the saved one', () => {
    expect(sameForm(formFrom(loaded), formFrom(loaded))).toBe(true);
    expect(sameForm(form({ printReadyBy: false }), formFrom(loaded))).toBe(false);
    expect(formFrom(loaded).tagLengthMm).toBe('30');
  });

  it('previews an empty shop name as WEXLO', () => {
    expect(previewShopName(form({ shopName: ' ' }))).toBe('WEXLO');
    expect(previewShopName(form({ shopName: 'Clean Corner' }))).toBe('CLEAN CORNER');
  });
});
