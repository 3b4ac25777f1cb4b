// The New order section: the customer, the rate card, the lines with their tags and prices, the
// discount, the live quote, and saving the draft exactly once under its submission key.

import { useEffect, useMemo, useRef, useState } from 'preact/hooks';
import { invoke } from '../bridge';
import { failureMessage } from '../failure';
import { paiseToRupees } from '../money';
import { BillPreviewDialog } from '../printing/BillPreviewDialog';
import type { BillPreview } from '../printing/billPreview';
import type { ScreenProps } from '../screens';
import type { ActionReport } from '../shell/controller';
import { useShellState } from '../shell/useShell';
import {
  addPiece,
  chooseCustomer,
  discountValid,
  kAddressLimit,
  kDiscountInvalid,
  kLookupFailed,
  kNameLimit,
  kNoPrices,
  kPhoneLimit,
  kSavedAddress,
  lineTagged,
  lookupQuery,
  money,
  offeredGarments,
  orderInput,
  parseRupees,
  picturePath,
  quickDiscountMinor,
  quotable,
  saveFailureText,
  saveInput,
  setCustomerField,
  setDiscountText,
  setPrice,
  setQuantity,
  setTagged,
  willPrint,
  type CustomerMatch,
  type Draft,
  type DraftLine,
} from './draft';
import { draftStore } from './draftStore';
import type { GarmentRow, PrintJob, Quote, QuoteLine, RateRow, SavedOrder, ServiceRow } from './types';
import { istTime } from '../pickup/pickup';
import { dispatchSavedOrder, type QueueJob } from '../print_queue/jobs';
import { PrintProgress } from '../print_queue/PrintProgress';

export const kQuoteDelayMs = 140;
export const kLookupDelayMs = 250;
export const kQuoteFailedReason = 'The price could not be worked out. See the message above.';

export const kJobStateLabels: Readonly<Record<PrintJob['state'], string>> = {
  pending: 'Waiting to print',
  submitting: 'Sending to printer…',
  submitted: 'Sent to printer',
  failed: 'Failed',
  uncertain: 'Check the printer',
  skipped: 'Skipped at checkout',
};

/** The tag ids of the saved order's tagged pieces, which its print progress view can reprint. */
export function tagIdsOf(order: SavedOrder): string[] {
  return order.pieces.filter((piece) => piece.tagged).map((piece) => piece.shortId);
}

export function orderSaved(orderNumber: string): string {
  return `Order ${orderNumber} saved. Print status is shown below.`;
}

function useDraft(): Draft {
  const [draft, setDraft] = useState(() => draftStore.get());
  useEffect(() => {
    const update = () => setDraft(draftStore.get());
    update();
    return draftStore.subscribe(update);
  }, []);
  return draft;
}

function GarmentPicture({ garment }: { garment: GarmentRow }) {
  const [failed, setFailed] = useState(false);
  if (failed) {
    return (
      <span class="garment-letter" aria-hidden="true">
        {garment.nameEn.slice(0, 1)}
      </span>
    );
  }
  return <img src={picturePath(garment)} alt="" onError={() => setFailed(true)} />;
}

function quoteLineOf(quote: Quote | null, line: DraftLine): QuoteLine | undefined {
  return quote?.lines.find(
    (candidate) => candidate.garmentId === line.garmentId && candidate.serviceId === line.serviceId,
  );
}

export function NewOrderSection({ shell }: ScreenProps) {
  const state = useShellState(shell);
  const draft = useDraft();
  const [quote, setQuote] = useState<Quote | null>(null);
  const [quoteFailed, setQuoteFailed] = useState(false);
  const [saving, setSaving] = useState(false);
  const [saved, setSaved] = useState<SavedOrder | null>(null);
  const [printJobs, setPrintJobs] = useState<QueueJob[]>([]);
  const [serviceFilter, setServiceFilter] = useState('');
  const [discountOpen, setDiscountOpen] = useState(() => draftStore.get().discountText !== '');
  const [priceEditing, setPriceEditing] = useState<string | null>(null);
  const [priceText, setPriceText] = useState('');
  const [confirmClear, setConfirmClear] = useState(false);
  const [preview, setPreview] = useState<BillPreview | null>(null);
  const previewing = useRef(false);
  // Only the answer to the newest quote request is shown.
  const quoteRequest = useRef(0);
  const savingNow = useRef(false);
  const [matches, setMatches] = useState<CustomerMatch[]>([]);
  const [lookupFailed, setLookupFailed] = useState(false);
  // Only the answer to the newest lookup is shown.
  const lookupRequest = useRef(0);

  const catalogue = state.catalogue;
  const garments = (catalogue?.garments ?? []) as unknown as GarmentRow[];
  const services = (catalogue?.services ?? []) as unknown as ServiceRow[];
  const rates = (catalogue?.rates ?? []) as unknown as RateRow[];
  const offered = useMemo(() => offeredGarments(garments, services, rates), [catalogue]);
  const offeredServices = useMemo(() => {
    const seen = new Map<string, ServiceRow>();
    for (const entry of offered) for (const { service } of entry.services) seen.set(service.id, service);
    return services.filter((service) => seen.has(service.id));
  }, [offered]);
  const names = useMemo(() => {
    const byId = new Map<string, string>();
    for (const garment of garments) byId.set(garment.id, garment.nameEn);
    for (const service of services) byId.set(service.id, service.name);
    return byId;
  }, [catalogue]);

  const signedIn = state.account !== null;
  const input = orderInput(draft);
  const signature = JSON.stringify(input);
  const canQuote = signedIn && quotable(draft);

  // A quote asked for after a failed save reports beside that failure instead of clearing it.
  const requestQuote = async (report: ActionReport = shell.beginAction()) => {
    const request = ++quoteRequest.current;
    try {
      const priced = await invoke<Quote>('counter_quote_order', { input: orderInput(draftStore.get()) });
      if (request === quoteRequest.current && report.current()) setQuote(priced);
    } catch (failure) {
      if (request === quoteRequest.current && report.current()) {
        setQuoteFailed(true);
        report.fail(failure);
      }
    }
  };

  // Every change of what would be priced drops the quote on screen and asks again once typing stops.
  useEffect(() => {
    ++quoteRequest.current;
    setQuote(null);
    setQuoteFailed(false);
    if (!canQuote) return;
    const timer = setTimeout(() => void requestQuote(), kQuoteDelayMs);
    return () => clearTimeout(timer);
  }, [signature, canQuote]);

  const update = (change: (current: Draft) => Draft) => draftStore.update(change);

  // Saved customers are looked up once typing in the name or number stops, until one is chosen.
  const lookup = lookupQuery(draft);
  useEffect(() => {
    const request = ++lookupRequest.current;
    if (lookup === null || !signedIn) {
      setMatches([]);
      setLookupFailed(false);
      return;
    }
    const timer = setTimeout(() => {
      invoke<CustomerMatch[]>('counter_search_customers', { query: lookup }).then(
        (found) => {
          if (request !== lookupRequest.current) return;
          setMatches(found);
          setLookupFailed(false);
        },
        () => {
          if (request !== lookupRequest.current) return;
          setMatches([]);
          setLookupFailed(true);
        },
      );
    }, kLookupDelayMs);
    return () => {
      clearTimeout(timer);
      // An answer that arrives after a newer keystroke, or after the screen closed, is dropped.
      ++lookupRequest.current;
    };
  }, [lookup, signedIn]);

  const choose = (match: CustomerMatch) => {
    update((current) => chooseCustomer(current, match));
    setMatches([]);
  };

  const reason = (() => {
    if (draft.name.trim() === '') return 'Enter the customer name';
    if (!draft.lines.some((line) => line.quantity > 0)) return 'Add at least one garment';
    if (quoteFailed) return kQuoteFailedReason;
    if (quote === null) return 'Working out the price…';
    return '';
  })();
  const validDiscount = discountValid(draft);
  const ready = quote !== null && quotable(draft) && validDiscount;

  const save = async () => {
    if (savingNow.current || quote === null || !ready) return;
    savingNow.current = true;
    setSaving(true);
    const report = shell.beginAction();
    // From the first attempt on, a retry sends the same key.
    draftStore.update((current) => ({ ...current, saveAttempted: true }));
    const request = saveInput(draftStore.get(), quote);
    try {
      const order = await invoke<SavedOrder>('counter_save_order', { input: request });
      if (draftStore.get().key === request.idempotencyKey) draftStore.reset();
      if (!report.current()) return;
      setDiscountOpen(false);
      setSaved(order);
      setPrintJobs(order.printJobs);
      // The saved order's jobs go to the printers now; the print progress view shows how they fare.
      const dispatched = await dispatchSavedOrder(order.orderId, order.orderNumber, order.printJobs);
      if (!report.current()) return;
      setPrintJobs(dispatched.jobs);
      if (dispatched.notice !== null) report.notify(dispatched.notice);
      if (dispatched.error !== null) report.fail(new Error(dispatched.error));
    } catch (failure) {
      const sentence = failureMessage(failure);
      report.fail(saveFailureText(sentence));
      if (sentence.includes('Review the refreshed quote')) {
        setQuote(null);
        void requestQuote(report);
      }
    } finally {
      savingNow.current = false;
      setSaving(false);
    }
  };

  // A second press while the preview is being drawn is ignored.
  const showPreview = async () => {
    if (previewing.current || !ready) return;
    previewing.current = true;
    const report = shell.beginAction();
    try {
      const drawn = await invoke<BillPreview>('counter_preview_draft_bill', { input: orderInput(draftStore.get()) });
      if (report.current()) setPreview(drawn);
    } catch (failure) {
      report.fail(failure);
    } finally {
      previewing.current = false;
    }
  };

  const clear = () => {
    draftStore.reset();
    setConfirmClear(false);
    setDiscountOpen(false);
    setPriceEditing(null);
  };

  const applyPrice = (line: DraftLine, listPriceMinor: number) => {
    const paise = parseRupees(priceText);
    if (paise === null) return;
    update((current) => setPrice(current, line.garmentId, line.serviceId, paise, listPriceMinor));
    setPriceEditing(null);
  };

  const lineId = (line: DraftLine) => `${line.garmentId}|${line.serviceId}`;
  const noPrices = catalogue !== null && offered.every((entry) => entry.services.length === 0);
  const shown = offered.filter(
    (entry) =>
      entry.services.length > 0 &&
      (serviceFilter === '' || entry.services.some(({ service }) => service.id === serviceFilter)),
  );

  return (
    <section class="new-order">
      <h1>New order</h1>
      <div class="customer" data-testid="customer">
        <label class="field">
          <span>Customer name</span>
          <input
            type="text"
            autocomplete="off"
            maxLength={kNameLimit}
            value={draft.name}
            onInput={(event) => update((current) => setCustomerField(current, 'name', event.currentTarget.value))}
            data-testid="customer-name"
          />
        </label>
        <label class="field">
          <span>Mobile number</span>
          <input
            type="tel"
            autocomplete="off"
            maxLength={kPhoneLimit}
            value={draft.phone}
            onInput={(event) => update((current) => setCustomerField(current, 'phone', event.currentTarget.value))}
            data-testid="customer-phone"
          />
        </label>
        <label class="field">
          <span>Address (optional)</span>
          <input
            type="text"
            autocomplete="off"
            maxLength={kAddressLimit}
            value={draft.address}
            readOnly={draft.savedAddress}
            onInput={(event) => {
              const address = event.currentTarget.value;
              update((current) => ({ ...current, address }));
            }}
            data-testid="customer-address"
          />
        </label>
        {draft.savedAddress && (
          <p class="muted" data-testid="customer-saved-address">
            {kSavedAddress}
          </p>
        )}
        {lookupFailed && (
          <p class="muted" data-testid="customer-lookup-failed">
            {kLookupFailed}
          </p>
        )}
        {matches.length > 0 && (
          <ul class="customer-matches" data-testid="customer-matches">
            {matches.map((match) => (
              <li key={match.id}>
                <button
                  type="button"
                  class="link"
                  onClick={() => choose(match)}
                  data-testid="customer-match"
                  data-customer-id={match.id}
                >
                  {match.name} · {match.phone}
                  {match.address !== null && match.address.trim() !== '' && ` · ${match.address}`}
                </button>
              </li>
            ))}
          </ul>
        )}
      </div>

      <div class="rate-card" data-testid="rate-card">
        {noPrices && (
          <p class="muted" data-testid="no-prices">
            {kNoPrices}
          </p>
        )}
        {offeredServices.length > 1 && (
          <label class="field compact">
            <span>Service</span>
            <select
              value={serviceFilter}
              onChange={(event) => setServiceFilter(event.currentTarget.value)}
              data-testid="service-filter"
            >
              <option value="">All services</option>
              {offeredServices.map((service) => (
                <option key={service.id} value={service.id}>
                  {service.name}
                </option>
              ))}
            </select>
          </label>
        )}
        <ul class="garments">
          {shown.map(({ garment, services: offers }) => (
            <li key={garment.id} class="garment" data-testid="garment" data-garment-id={garment.id}>
              <GarmentPicture garment={garment} />
              <span class="name-en">{garment.nameEn}</span>
              {garment.nameMr !== '' && <span class="name-mr">{garment.nameMr}</span>}
              <div class="service-buttons">
                {offers
                  .filter(({ service }) => serviceFilter === '' || service.id === serviceFilter)
                  .map(({ service, priceMinor }) => (
                    <button
                      type="button"
                      key={service.id}
                      onClick={() => update((current) => addPiece(current, garment.id, service))}
                      data-testid={`add-${garment.id}-${service.id}`}
                    >
                      {service.name} {money(priceMinor)}
                    </button>
                  ))}
              </div>
            </li>
          ))}
        </ul>
      </div>

      <div class="summary" data-testid="summary">
        <h2>Order</h2>
        <ul class="lines">
          {draft.lines.map((line) => {
            const priced = quoteLineOf(quote, line);
            const id = lineId(line);
            return (
              <li key={id} class="line" data-testid="line" data-line-id={id}>
                <span class="line-name">
                  {names.get(line.garmentId) ?? line.garmentId} · {names.get(line.serviceId) ?? line.serviceId}
                </span>
                <label class="field compact">
                  <span>Quantity</span>
                  <input
                    type="number"
                    min={0}
                    step={1}
                    value={line.quantity}
                    onChange={(event) => {
                      const quantity = Number(event.currentTarget.value);
                      if (!Number.isInteger(quantity)) return;
                      update((current) => setQuantity(current, line.garmentId, line.serviceId, quantity));
                    }}
                    data-testid="line-quantity"
                  />
                </label>
                <button
                  type="button"
                  onClick={() =>
                    update((current) => setQuantity(current, line.garmentId, line.serviceId, line.quantity - 1))
                  }
                  data-testid="line-less"
                >
                  −
                </button>
                <button
                  type="button"
                  onClick={() => update((current) => setQuantity(current, line.garmentId, line.serviceId, 0))}
                  data-testid="line-remove"
                >
                  Remove
                </button>
                <label class="check">
                  <input
                    type="checkbox"
                    checked={lineTagged(line)}
                    onChange={(event) => {
                      const tagged = event.currentTarget.checked;
                      update((current) => setTagged(current, line.garmentId, line.serviceId, tagged));
                    }}
                    data-testid="line-tags"
                  />
                  <span>Print tags</span>
                </label>
                {priced && (
                  <span class="line-quote" data-testid="line-quote">
                    {priced.quantity} × {money(priced.unitPriceMinor)} = {money(priced.lineTotalMinor)}
                  </span>
                )}
                {priced &&
                  (priceEditing === id ? (
                    <form
                      class="inline-form"
                      onSubmit={(event) => {
                        event.preventDefault();
                        applyPrice(line, priced.listPriceMinor);
                      }}
                    >
                      <input
                        type="text"
                        inputMode="decimal"
                        value={priceText}
                        onInput={(event) => setPriceText(event.currentTarget.value)}
                        data-testid="line-price-input"
                      />
                      <button
                        type="submit"
                        disabled={parseRupees(priceText) === null}
                        data-testid="line-price-apply"
                      >
                        Set price
                      </button>
                      <button type="button" onClick={() => setPriceEditing(null)}>
                        Cancel
                      </button>
                    </form>
                  ) : (
                    <button
                      type="button"
                      onClick={() => {
                        setPriceEditing(id);
                        setPriceText(paiseToRupees(priced.unitPriceMinor));
                      }}
                      data-testid="line-change-price"
                    >
                      Change price
                    </button>
                  ))}
              </li>
            );
          })}
        </ul>

        <div class="discount">
          {discountOpen ? (
            <>
              <label class="field compact">
                <span>Discount (₹)</span>
                <input
                  type="text"
                  inputMode="decimal"
                  value={draft.discountText}
                  onInput={(event) => {
                    const text = event.currentTarget.value;
                    update((current) => setDiscountText(current, text));
                  }}
                  data-testid="discount-input"
                />
              </label>
              {[5, 10, 20].map((percent) => (
                <button
                  type="button"
                  key={percent}
                  disabled={quote === null}
                  onClick={() => {
                    if (quote === null) return;
                    const text = paiseToRupees(quickDiscountMinor(quote, percent));
                    update((current) => setDiscountText(current, text));
                  }}
                  data-testid={`discount-${percent}`}
                >
                  {percent} %
                </button>
              ))}
              <button
                type="button"
                onClick={() => update((current) => setDiscountText(current, ''))}
                data-testid="discount-none"
              >
                No discount
              </button>
              {!validDiscount && (
                <p class="error" data-testid="discount-error">
                  {kDiscountInvalid}
                </p>
              )}
            </>
          ) : (
            <button type="button" onClick={() => setDiscountOpen(true)} data-testid="discount-open">
              Give a discount
            </button>
          )}
        </div>

        {quote && (
          <dl class="totals" data-testid="quote">
            <dt>Subtotal</dt>
            <dd data-testid="quote-subtotal">{money(quote.subtotalMinor)}</dd>
            {quote.discountMinor > 0 && (
              <>
                <dt>Discount</dt>
                <dd data-testid="quote-discount">{money(quote.discountMinor)}</dd>
              </>
            )}
            <dt>Total</dt>
            <dd data-testid="quote-total">{money(quote.totalMinor)}</dd>
            <dt>Pieces</dt>
            <dd data-testid="quote-pieces">{quote.pieceCount}</dd>
          </dl>
        )}

        <label class="check">
          <input
            type="checkbox"
            checked={draft.printBill}
            onChange={(event) => {
              const printBill = event.currentTarget.checked;
              update((current) => ({ ...current, printBill }));
            }}
            data-testid="print-bill"
          />
          <span>Print customer bill</span>
        </label>

        <div class="actions">
          <button
            type="button"
            class="primary"
            disabled={!ready || saving}
            onClick={() => void save()}
            data-testid="save-order"
          >
            {saving ? 'Saving order…' : willPrint(draft) ? 'Save & Print' : 'Save order'}
          </button>
          <button type="button" disabled={!ready} onClick={() => void showPreview()} data-testid="preview-bill">
            Preview bill
          </button>
          {confirmClear ? (
            <span class="confirm" data-testid="clear-confirm">
              Throw this order away?
              <button type="button" onClick={clear} data-testid="clear-yes">
                Yes, clear it
              </button>
              <button type="button" onClick={() => setConfirmClear(false)} data-testid="clear-no">
                No
              </button>
            </span>
          ) : (
            <button type="button" onClick={() => setConfirmClear(true)} data-testid="clear-order">
              Clear order
            </button>
          )}
        </div>
        <p class="reason muted" data-testid="save-reason">
          {reason}
        </p>
      </div>

      {preview && <BillPreviewDialog preview={preview} onClose={() => setPreview(null)} />}

      {saved && (
        <PrintProgress
          shell={shell}
          orderId={saved.orderId}
          orderNumber={saved.orderNumber}
          readyBy={istTime(saved.promisedAt)}
          tagIds={tagIdsOf(saved)}
          pieces={saved.pieces}
          jobs={printJobs}
          onJobs={setPrintJobs}
        />
      )}
    </section>
  );
}
