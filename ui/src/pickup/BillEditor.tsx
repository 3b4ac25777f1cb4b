// The administrator's bill editing form on the order detail: customer, lines, prices and the extra
// discount, priced again a moment after each change (older answers dropped), and saved with a
// reason against the total that was shown.

import { useEffect, useMemo, useRef, useState } from 'preact/hooks';
import { invoke } from '../bridge';
import { failureMessage } from '../failure';
import type { GarmentRow, Quote, RateRow, ServiceRow } from '../orders/types';
import type { ActionReport, ShellController } from '../shell/controller';
import type { Catalogue } from '../types';
import {
  addLine,
  editCheck,
  editFormFrom,
  editOrderInput,
  editQuoteInput,
  itemsLocked,
  kBillUpdated,
  kCustomerNameLimit,
  kLockedNote,
  kQuoteDelayMs,
  kReasonHint,
  kTotalChanged,
  lineChoices,
  reasonValid,
  removeLine,
  setLine,
  settlement,
  type EditForm,
} from './billEdit';
import { money } from '../money';
import type { SavedOrder } from './types';

interface Props {
  shell: ShellController;
  order: SavedOrder;
  catalogue: Catalogue;
  onOrder: (order: SavedOrder) => void;
  onClose: () => void;
}

export function BillEditor({ shell, order, catalogue, onOrder, onClose }: Props) {
  const [form, setForm] = useState<EditForm>(() => editFormFrom(order));
  const [quote, setQuote] = useState<Quote | null>(null);
  const [choice, setChoice] = useState('');
  const [saving, setSaving] = useState(false);
  const savingNow = useRef(false);
  // Only the answer to the newest quote request is shown.
  const quoteRequest = useRef(0);

  const locked = itemsLocked(order);
  const choices = useMemo(
    () =>
      lineChoices(
        catalogue.garments as unknown as GarmentRow[],
        catalogue.services as unknown as ServiceRow[],
        catalogue.rates as unknown as RateRow[],
      ),
    [catalogue],
  );
  const check = editCheck(form);
  const signature = check === null ? JSON.stringify(editQuoteInput(form)) : null;

  const requestQuote = async (report: ActionReport) => {
    const request = ++quoteRequest.current;
    try {
      const priced = await invoke<Quote>('counter_quote_order', { input: editQuoteInput(form) });
      if (request === quoteRequest.current && report.current()) setQuote(priced);
    } catch (failure) {
      if (request === quoteRequest.current) report.fail(failure);
    }
  };

  useEffect(() => {
    ++quoteRequest.current;
    setQuote(null);
    if (signature === null) return;
    const timer = setTimeout(() => void requestQuote(shell.beginAction()), kQuoteDelayMs);
    return () => clearTimeout(timer);
  }, [signature]);

  const save = async () => {
    if (savingNow.current || quote === null || !reasonValid(form.reason)) return;
    savingNow.current = true;
    setSaving(true);
    const report = shell.beginAction();
    try {
      const updated = await invoke<SavedOrder>('counter_edit_order', {
        orderId: order.orderId,
        input: editOrderInput(form, quote.totalMinor),
      });
      if (!report.current()) return;
      onOrder(updated);
      onClose();
      report.notify(kBillUpdated);
    } catch (failure) {
      report.fail(failure);
      // The rates moved since the total on screen was worked out: show the new one to review.
      if (failureMessage(failure) === kTotalChanged) {
        setQuote(null);
        void requestQuote(report);
      }
    } finally {
      savingNow.current = false;
      setSaving(false);
    }
  };

  const owed = quote ? settlement(quote.totalMinor, order.paidMinor) : null;

  return (
    <form
      class="bill-editor"
      data-testid="bill-editor"
      onSubmit={(event) => {
        event.preventDefault();
        void save();
      }}
    >
      <h2>Edit bill</h2>
      <label class="field">
        <span>Customer name</span>
        <input
          type="text"
          maxLength={kCustomerNameLimit}
          value={form.name}
          onInput={(event) => setForm({ ...form, name: event.currentTarget.value })}
          data-testid="edit-name"
        />
      </label>
      <label class="field">
        <span>Mobile number</span>
        <input
          type="tel"
          value={form.phone}
          onInput={(event) => setForm({ ...form, phone: event.currentTarget.value })}
          data-testid="edit-phone"
        />
      </label>
      {locked && (
        <p class="hint" data-testid="edit-locked">
          {kLockedNote}
        </p>
      )}
      <ul class="lines">
        {form.lines.map((line, index) => (
          <li key={`${line.garmentId}|${line.serviceId}|${index}`} data-testid="edit-line">
            <span class="line-name">{line.label}</span>
            <label class="field compact">
              <span>Quantity</span>
              <input
                type="text"
                inputMode="numeric"
                value={line.quantity}
                disabled={locked}
                onInput={(event) => setForm(setLine(form, index, { quantity: event.currentTarget.value }))}
                data-testid="edit-quantity"
              />
            </label>
            <label class="field compact">
              <span>Price (₹)</span>
              <input
                type="text"
                inputMode="decimal"
                value={line.price}
                onInput={(event) => setForm(setLine(form, index, { price: event.currentTarget.value }))}
                data-testid="edit-price"
              />
            </label>
            {!locked && (
              <button type="button" onClick={() => setForm(removeLine(form, index))} data-testid="edit-remove">
                Remove
              </button>
            )}
          </li>
        ))}
      </ul>
      {!locked && (
        <div class="add-line">
          <select value={choice} onChange={(event) => setChoice(event.currentTarget.value)} data-testid="edit-choice">
            <option value="">Add a garment…</option>
            {choices.map((option) => (
              <option key={`${option.garmentId}|${option.serviceId}`} value={`${option.garmentId}|${option.serviceId}`}>
                {option.label} {money(option.priceMinor)}
              </option>
            ))}
          </select>
          <button
            type="button"
            disabled={choice === ''}
            onClick={() => {
              const picked = choices.find((option) => `${option.garmentId}|${option.serviceId}` === choice);
              if (picked) setForm(addLine(form, picked));
            }}
            data-testid="edit-add"
          >
            Add line
          </button>
        </div>
      )}
      <label class="field">
        <span>Extra discount (₹)</span>
        <input
          type="text"
          inputMode="decimal"
          value={form.discount}
          onInput={(event) => setForm({ ...form, discount: event.currentTarget.value })}
          data-testid="edit-discount"
        />
      </label>
      {check !== null && (
        <p class="check" data-testid="edit-check">
          {check}
        </p>
      )}
      {quote && owed && (
        <p data-testid="edit-quote">
          New total <span data-testid="edit-total">{money(quote.totalMinor)}</span> ·{' '}
          <span data-testid="edit-settlement">
            {owed.kind === 'balance' ? `Balance ${money(owed.minor)}` : `Give back ${money(owed.minor)}`}
          </span>
        </p>
      )}
      <label class="field">
        <span>Reason for the change</span>
        <input
          type="text"
          value={form.reason}
          onInput={(event) => setForm({ ...form, reason: event.currentTarget.value })}
          data-testid="edit-reason"
        />
      </label>
      {!reasonValid(form.reason) && <p class="hint muted">{kReasonHint}</p>}
      <div class="actions">
        <button
          type="submit"
          class="primary"
          disabled={saving || quote === null || !reasonValid(form.reason)}
          data-testid="edit-save"
        >
          {saving ? 'Saving…' : 'Save changes'}
        </button>
        <button type="button" onClick={onClose} data-testid="edit-cancel">
          Cancel
        </button>
      </div>
    </form>
  );
}
