// Shop settings (administrators): the shop's name, address and phone, the bill texts, the bill's
// show switches and the tag settings, with a preview of the bill header and of one tag.

import { useEffect, useRef, useState } from 'preact/hooks';
import { invoke } from '../bridge';
import { failureMessage } from '../failure';
import type { ScreenProps } from '../screens';
import {
  firstProblem,
  formFrom,
  kSettingsSaved,
  kSwitches,
  kTexts,
  previewShopName,
  sameForm,
  settingsToSave,
  type SettingsForm,
  type ShopSettings,
} from './settingsForm';

interface Outcome {
  kind: 'notice' | 'error';
  text: string;
}

export function ShopSettingsScreen({ shell }: ScreenProps) {
  const [loaded, setLoaded] = useState<ShopSettings | null>(null);
  const [form, setForm] = useState<SettingsForm | null>(null);
  const [saving, setSaving] = useState(false);
  // What the last save came to, said beside the button until the form changes again.
  const [outcome, setOutcome] = useState<Outcome | null>(null);
  const running = useRef(false);

  useEffect(() => {
    const report = shell.beginAction();
    invoke<ShopSettings>('counter_get_shop_settings').then(
      (settings) => {
        if (!report.current()) return;
        setLoaded(settings);
        setForm(formFrom(settings));
      },
      (failure) => report.fail(failure),
    );
  }, []);

  if (loaded === null || form === null) return <p class="muted">Loading shop settings…</p>;

  const saved = formFrom(loaded);
  const changed = !sameForm(form, saved);
  const edit = (next: SettingsForm) => {
    setForm(next);
    setOutcome(null);
  };
  const update = (patch: Partial<SettingsForm>) => edit({ ...form, ...patch });

  const save = async (event: Event) => {
    event.preventDefault();
    if (running.current || !changed) return;
    const report = shell.beginAction();
    const problem = firstProblem(form);
    if (problem !== null) {
      report.fail(problem);
      setOutcome({ kind: 'error', text: problem });
      return;
    }
    running.current = true;
    setSaving(true);
    try {
      const answer = await invoke<ShopSettings>('counter_save_shop_settings', {
        settings: settingsToSave(loaded, form),
      });
      if (!report.current()) return;
      setLoaded(answer);
      setForm(formFrom(answer));
      report.notify(kSettingsSaved);
      setOutcome({ kind: 'notice', text: kSettingsSaved });
    } catch (failure) {
      report.fail(failure);
      if (report.current()) setOutcome({ kind: 'error', text: failureMessage(failure) });
    } finally {
      running.current = false;
      setSaving(false);
    }
  };

  return (
    <section class="shop-settings">
      <h1>Shop settings</h1>
      <form class="settings-form" onSubmit={save} data-testid="settings-form">
        {kTexts.map(({ key, label }) =>
          key === 'receiptFooter' ? (
            <label class="field" key={key}>
              <span>{label}</span>
              <textarea
                rows={4}
                value={form[key]}
                onInput={(event) => update({ [key]: event.currentTarget.value })}
                data-testid={`settings-${key}`}
              />
            </label>
          ) : (
            <label class="field" key={key}>
              <span>{label}</span>
              <input
                type="text"
                autocomplete="off"
                value={form[key]}
                onInput={(event) => update({ [key]: event.currentTarget.value })}
                data-testid={`settings-${key}`}
              />
            </label>
          ),
        )}
        <label class="field">
          <span>Tag cut length (mm)</span>
          <input
            type="text"
            inputMode="decimal"
            autocomplete="off"
            value={form.tagLengthMm}
            onInput={(event) => update({ tagLengthMm: event.currentTarget.value })}
            data-testid="settings-tagLengthMm"
          />
        </label>
        <fieldset class="switches">
          <legend>Print</legend>
          {kSwitches.map(({ key, label }) => (
            <label class="switch" key={key}>
              <input
                type="checkbox"
                checked={form[key]}
                onChange={(event) => update({ [key]: event.currentTarget.checked })}
                data-testid={`settings-${key}`}
              />
              <span>{label}</span>
            </label>
          ))}
        </fieldset>
        {/* Stays at the foot of the window while the form runs on below it, so the buttons and
            what the last save came to are in view wherever the form is scrolled to. */}
        <div class="settings-actions" data-testid="settings-actions">
          <button type="submit" class="primary" disabled={!changed || saving} data-testid="settings-save">
            Save settings
          </button>
          <button
            type="button"
            disabled={!changed || saving}
            onClick={() => edit(saved)}
            data-testid="settings-discard"
          >
            Discard changes
          </button>
          {outcome && (
            <span class={`settings-outcome ${outcome.kind}`} data-testid="settings-outcome">
              {outcome.text}
            </span>
          )}
        </div>
      </form>
      <SettingsPreview form={form} />
    </section>
  );
}

function SettingsPreview({ form }: { form: SettingsForm }) {
  const footer = form.receiptFooter.trim();
  return (
    <aside class="settings-preview">
      <h2>Bill header</h2>
      <div class="bill-preview" data-testid="preview-bill">
        {form.printShopNameOnBill && (
          <p class="preview-shop" data-testid="preview-shop-name">
            {previewShopName(form)}
          </p>
        )}
        {form.printShopAddress && form.shopAddress.trim() !== '' && (
          <p data-testid="preview-address">{form.shopAddress.trim()}</p>
        )}
        {form.printShopPhone && form.shopPhone.trim() !== '' && (
          <p data-testid="preview-phone">Phone: {form.shopPhone.trim()}</p>
        )}
        {form.receiptMessage.trim() !== '' && <p data-testid="preview-message">{form.receiptMessage.trim()}</p>}
        {footer !== '' && (
          <p class="preview-footer" data-testid="preview-footer">
            {footer}
          </p>
        )}
      </div>
      <h2>Tag</h2>
      <div class="tag-preview" data-testid="preview-tag">
        {form.printShopNameOnTags && <p data-testid="preview-tag-shop">{previewShopName(form)}</p>}
        <p>2601010001-1 · 1/2</p>
        {form.tagLine.trim() !== '' && <p data-testid="preview-tag-line">{form.tagLine.trim()}</p>}
        <p class="muted">{form.tagLengthMm.trim() || '—'} mm</p>
      </div>
    </aside>
  );
}
