// The New order section: the customer, the rate card, and beside it the order panel with the lines,
// their tags and prices, the discount, the live quote, and saving the draft exactly once under its
// submission key. The order panel and the rate card scroll on their own, so the order, its totals
// and its buttons stay in view while garments are added.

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
  kNotPreviewed,
  kNotSaved,
  kPhoneLimit,
  kSavedAddress,
  lookupQuery,
  money,
  offeredGarments,
  orderInput,
  parseRupees,
  quickDiscountMinor,
  quotable,
  refusalText,
  saveBlocker,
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
import { kPreviewKeys, kPreviewKeysAria, kSaveKeys, kSaveKeysAria, shortcutOf, type Shortcut } from './keys';
import { LineRow, priceTextOf } from './LineRow';
import { RateCard } from './RateCard';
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

/** What pricing is asked about a draft: its quote stands for exactly this text of its input. */
function signatureOf(draft: Draft): string {
  return JSON.stringify(orderInput(draft));
}

interface Priced {
  signature: string;
  quote: Quote;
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

function quoteLineOf(quote: Quote | null, line: DraftLine): QuoteLine | undefined {
  return quote?.lines.find(
    (candidate) => candidate.garmentId === line.garmentId && candidate.serviceId === line.serviceId,
  );
}

const lineIdOf = (line: DraftLine) => `${line.garmentId}|${line.serviceId}`;

export function NewOrderSection({ shell }: ScreenProps) {
  const state = useShellState(shell);
  const draft = useDraft();
  // The quote on screen, for the input it priced; any other draft has none until priced again.
  const [priced, setPriced] = useState<Priced | null>(null);
  const pricedNow = useRef<Priced | null>(null);
  const [failedSignature, setFailedSignature] = useState<string | null>(null);
  // The quote request under way, which a save or preview pressed meanwhile waits for.
  const pricing = useRef<{ signature: string; result: Promise<Quote | null> } | null>(null);
  // Only the answer to the newest quote request is shown.
  const quoteRequest = useRef(0);
  const [saving, setSaving] = useState(false);
  const savingNow = useRef(false);
  const [previewBusy, setPreviewBusy] = useState(false);
  const previewingNow = useRef(false);
  const [preview, setPreview] = useState<BillPreview | null>(null);
  const previewOpen = useRef(false);
  const previewReturn = useRef<HTMLElement | null>(null);
  const [saved, setSaved] = useState<SavedOrder | null>(null);
  const [printJobs, setPrintJobs] = useState<QueueJob[]>([]);
  const [serviceFilter, setServiceFilter] = useState('');
  const [discountOpen, setDiscountOpen] = useState(() => draftStore.get().discountText !== '');
  const [priceEditing, setPriceEditing] = useState<string | null>(null);
  const [priceText, setPriceText] = useState('');
  // Count texts being typed that are not whole numbers yet (a blank field), by line.
  const [countTexts, setCountTexts] = useState<Readonly<Record<string, string>>>({});
  const [confirmClear, setConfirmClear] = useState(false);
  const [matches, setMatches] = useState<CustomerMatch[]>([]);
  const [lookupFailed, setLookupFailed] = useState(false);
  // Only the answer to the newest lookup is shown.
  const lookupRequest = useRef(0);
  const nameField = useRef<HTMLInputElement>(null);
  const linesList = useRef<HTMLUListElement>(null);
  const orderBody = useRef<HTMLDivElement>(null);
  const rateCard = useRef<HTMLDivElement>(null);
  // After a line goes, the cursor moves to the same control of the line that takes its place.
  const focusAfterRemoval = useRef<{ index: number; control: string } | null>(null);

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
  const signature = signatureOf(draft);
  const canQuote = signedIn && quotable(draft);
  const quote = priced !== null && priced.signature === signature ? priced.quote : null;
  const quoteFailed = failedSignature === signature;

  // The cursor starts in Customer name whenever the section opens.
  useEffect(() => nameField.current?.focus(), []);

  /**
   * Prices the draft as it stands now: the quote on screen when it is for this draft, else the
   * request under way for it, else a new request. Resolves to null when pricing failed (the
   * failure is shown) or the draft changed before the answer came.
   */
  const priceDraft = (report: ActionReport, fresh = false): Promise<Quote | null> => {
    const input = orderInput(draftStore.get());
    const asked = JSON.stringify(input);
    if (!fresh) {
      if (pricedNow.current?.signature === asked) return Promise.resolve(pricedNow.current.quote);
      if (pricing.current?.signature === asked) return pricing.current.result;
    }
    const request = ++quoteRequest.current;
    const answered = () =>
      request === quoteRequest.current && report.current() && signatureOf(draftStore.get()) === asked;
    setFailedSignature(null);
    const result = invoke<Quote>('counter_quote_order', { input }).then(
      (answer) => {
        if (!answered()) return null;
        pricedNow.current = { signature: asked, quote: answer };
        setPriced(pricedNow.current);
        return answer;
      },
      (failure) => {
        if (!answered()) return null;
        setFailedSignature(asked);
        report.fail(failure);
        return null;
      },
    );
    const entry = { signature: asked, result };
    pricing.current = entry;
    void result.then(() => {
      if (pricing.current === entry) pricing.current = null;
    });
    return result;
  };

  // A change of what would be priced asks again once typing stops; the old quote no longer shows.
  useEffect(() => {
    if (!canQuote || pricedNow.current?.signature === signature) return;
    const timer = setTimeout(() => void priceDraft(shell.beginAction()), kQuoteDelayMs);
    return () => clearTimeout(timer);
  }, [signature, canQuote]);

  /**
   * Waits until the draft as it stands is priced and returns it with its quote; a draft changed
   * meanwhile is priced again. Null when the draft cannot be priced (the sentence says why, after
   * `outcome`) or pricing failed (its sentence is shown).
   */
  const whenPriced = async (
    report: ActionReport,
    outcome: string,
  ): Promise<{ draft: Draft; quote: Quote } | null> => {
    for (;;) {
      const asked = draftStore.get();
      const blocker = saveBlocker(asked);
      if (blocker !== null) {
        report.fail(refusalText(outcome, blocker));
        return null;
      }
      const answer = await priceDraft(report);
      if (!report.current()) return null;
      const now = draftStore.get();
      if (signatureOf(now) !== signatureOf(asked)) continue;
      return answer === null ? null : { draft: now, quote: answer };
    }
  };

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
    const blocker = saveBlocker(draft);
    if (blocker !== null && blocker !== kDiscountInvalid) return blocker;
    if (quoteFailed) return kQuoteFailedReason;
    if (quote === null) return 'Working out the price…';
    return '';
  })();
  const validDiscount = discountValid(draft);
  // A press while the price is being worked out waits for it, so the buttons do not wait for it.
  const pressable = signedIn && saveBlocker(draft) === null;

  const save = async () => {
    // One save at a time: a press while one runs, or waits for its price, starts nothing.
    if (savingNow.current || !signedIn) return;
    savingNow.current = true;
    setSaving(true);
    // What the count fields show is what is saved.
    setCountTexts({});
    const report = shell.beginAction();
    try {
      const ready = await whenPriced(report, kNotSaved);
      if (ready === null) return;
      // From the first attempt on, a retry sends the same key.
      draftStore.update((current) => ({ ...current, saveAttempted: true }));
      const request = saveInput(draftStore.get(), ready.quote);
      try {
        const order = await invoke<SavedOrder>('counter_save_order', { input: request });
        if (draftStore.get().key === request.idempotencyKey) draftStore.reset();
        if (!report.current()) return;
        setDiscountOpen(false);
        setPriceEditing(null);
        setSaved(order);
        setPrintJobs(order.printJobs);
        // The next customer's name is what comes next; the saved order's print progress shows from its top.
        nameField.current?.focus();
        if (orderBody.current) orderBody.current.scrollTop = 0;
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
          pricedNow.current = null;
          setPriced(null);
          void priceDraft(report, true);
        }
      }
    } finally {
      savingNow.current = false;
      setSaving(false);
    }
  };

  // A second press while the preview is being drawn is ignored.
  const showPreview = async () => {
    if (previewingNow.current || !signedIn) return;
    previewingNow.current = true;
    setPreviewBusy(true);
    const from = document.activeElement instanceof HTMLElement ? document.activeElement : null;
    const report = shell.beginAction();
    try {
      const ready = await whenPriced(report, kNotPreviewed);
      if (ready === null) return;
      const drawn = await invoke<BillPreview>('counter_preview_draft_bill', { input: orderInput(ready.draft) });
      if (!report.current()) return;
      previewReturn.current = from;
      previewOpen.current = true;
      setPreview(drawn);
    } catch (failure) {
      report.fail(failure);
    } finally {
      previewingNow.current = false;
      setPreviewBusy(false);
    }
  };

  const closePreview = () => {
    previewOpen.current = false;
    setPreview(null);
    const back = previewReturn.current;
    previewReturn.current = null;
    if (back?.isConnected) back.focus();
  };

  // The shortcuts work from anywhere on the screen, except behind the bill preview.
  const shortcuts = useRef<Record<Shortcut, () => Promise<void>>>({ save, preview: showPreview });
  shortcuts.current = { save, preview: showPreview };
  useEffect(() => {
    const onKey = (event: KeyboardEvent) => {
      if (event.defaultPrevented || event.repeat || previewOpen.current) return;
      const shortcut = shortcutOf(event);
      if (shortcut === null) return;
      event.preventDefault();
      void shortcuts.current[shortcut]();
    };
    document.addEventListener('keydown', onKey);
    return () => document.removeEventListener('keydown', onKey);
  }, []);

  // The cursor of a control that went with its line moves on instead of being lost.
  useEffect(() => {
    const wanted = focusAfterRemoval.current;
    if (wanted === null) return;
    focusAfterRemoval.current = null;
    const active = document.activeElement;
    if (active !== null && active !== document.body) return;
    const rows = [...(linesList.current?.querySelectorAll<HTMLElement>('[data-testid="line"]') ?? [])];
    const row = rows[Math.min(wanted.index, rows.length - 1)];
    const target =
      row?.querySelector<HTMLElement>(`[data-testid="${wanted.control}"]`) ??
      rateCard.current?.querySelector<HTMLElement>('.garments button[tabindex="0"]');
    target?.focus();
  });

  const clear = () => {
    draftStore.reset();
    setConfirmClear(false);
    setDiscountOpen(false);
    setPriceEditing(null);
    setCountTexts({});
    nameField.current?.focus();
  };

  const applyPrice = (line: DraftLine, listPriceMinor: number) => {
    const paise = parseRupees(priceText);
    if (paise === null) return;
    update((current) => setPrice(current, line.garmentId, line.serviceId, paise, listPriceMinor));
    setPriceEditing(null);
  };

  /** Sets a line's count, or moves it by one from what it is now; a count of 0 removes the line. */
  const changeQuantity = (line: DraftLine, index: number, change: { to: number } | { by: 1 | -1 }) => {
    const now = draftStore.get().lines.find((candidate) => lineIdOf(candidate) === lineIdOf(line));
    if (now === undefined) return;
    const quantity = 'to' in change ? change.to : now.quantity + change.by;
    if (quantity <= 0) {
      // The control that had the cursor goes with its line.
      const control = (document.activeElement as HTMLElement | null)?.dataset?.testid ?? 'line-remove';
      focusAfterRemoval.current = { index, control };
      if (priceEditing === lineIdOf(line)) setPriceEditing(null);
    }
    update((current) => setQuantity(current, line.garmentId, line.serviceId, quantity));
  };

  const noPrices = catalogue !== null && offered.every((entry) => entry.services.length === 0);
  const shown = offered
    .filter(
      (entry) =>
        entry.services.length > 0 &&
        (serviceFilter === '' || entry.services.some(({ service }) => service.id === serviceFilter)),
    )
    .map((entry) => ({
      ...entry,
      services: entry.services.filter(({ service }) => serviceFilter === '' || service.id === serviceFilter),
    }));
  const savedAddressShown = draft.savedAddress;
  const customerNotes = savedAddressShown || lookupFailed || matches.length > 0;

  return (
    <section class="new-order">
      <div class="new-order-customer" data-testid="customer">
        <h1>New order</h1>
        <label class="field">
          <span>Customer name</span>
          <input
            type="text"
            ref={nameField}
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
        {customerNotes && (
          <div class="new-order-customer-notes">
            {savedAddressShown && (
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
              <ul class="customer-matches" aria-label="Saved customers" data-testid="customer-matches">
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
        )}
      </div>
      <div class="rate-card" ref={rateCard} data-testid="rate-card">
        {noPrices && (
          <p class="muted" data-testid="no-prices">
            {kNoPrices}
          </p>
        )}
        {shown.length > 0 && (
          <div class="rate-card-bar">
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
            <p class="muted">Arrow keys move between the garments.</p>
          </div>
        )}
        <RateCard
          garments={shown}
          onAdd={(garment, service) => update((current) => addPiece(current, garment.id, service))}
        />
      </div>

      <aside class="order-panel" aria-label="Order" data-testid="summary">
        <div class="order-head">
          <h2>Order</h2>
          <p class="order-customer" data-testid="order-customer">
            {draft.name.trim() === '' ? (
              <span class="muted">No customer yet</span>
            ) : (
              <>
                <strong>{draft.name.trim()}</strong>
                {draft.phone.trim() !== '' && ` · ${draft.phone.trim()}`}
                {draft.customerId !== null && <span class="badge">Saved customer</span>}
              </>
            )}
          </p>
        </div>

        <div class="order-body" ref={orderBody}>
          {draft.lines.length === 0 ? (
            <p class="muted order-empty">Pick garments on the rate card to add them here.</p>
          ) : (
            <>
              <div class="line-heads" aria-hidden="true">
                <span>Item</span>
                <span>Count</span>
                <span>Tags</span>
                <span>Price</span>
              </div>
              <ul class="lines" ref={linesList}>
                {draft.lines.map((line, index) => {
                  const id = lineIdOf(line);
                  const linePrice = quoteLineOf(quote, line);
                  return (
                    <LineRow
                      key={id}
                      line={line}
                      garment={names.get(line.garmentId) ?? line.garmentId}
                      service={names.get(line.serviceId) ?? line.serviceId}
                      priced={linePrice}
                      countText={countTexts[id]}
                      onCountText={(text) =>
                        setCountTexts((texts) => {
                          const { [id]: _old, ...rest } = texts;
                          return text === undefined ? rest : { ...rest, [id]: text };
                        })
                      }
                      onQuantity={(quantity) => changeQuantity(line, index, { to: quantity })}
                      onStep={(by) => changeQuantity(line, index, { by })}
                      onTagged={(tagged) =>
                        update((current) => setTagged(current, line.garmentId, line.serviceId, tagged))
                      }
                      editingPrice={priceEditing === id}
                      priceText={priceText}
                      onPriceText={setPriceText}
                      onEditPrice={() => {
                        if (!linePrice) return;
                        if (priceEditing === id) {
                          setPriceEditing(null);
                          return;
                        }
                        setPriceEditing(id);
                        setPriceText(priceTextOf(linePrice));
                      }}
                      onApplyPrice={() => linePrice && applyPrice(line, linePrice.listPriceMinor)}
                      onCancelPrice={() => setPriceEditing(null)}
                    />
                  );
                })}
              </ul>
            </>
          )}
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
        </div>

        <div class="order-foot">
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
              <button type="button" class="link" onClick={() => setDiscountOpen(true)} data-testid="discount-open">
                Give a discount
              </button>
            )}
          </div>

          <div class="order-options">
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

          <dl class="totals" data-testid="quote">
            <dt>Subtotal</dt>
            <dd data-testid="quote-subtotal">{quote ? money(quote.subtotalMinor) : '…'}</dd>
            <dt>Discount</dt>
            <dd data-testid="quote-discount">{quote ? money(quote.discountMinor) : '…'}</dd>
            <dt>Pieces</dt>
            <dd data-testid="quote-pieces">{quote ? quote.pieceCount : '…'}</dd>
            <dt class="total">Total</dt>
            <dd class="total" data-testid="quote-total">
              {quote ? money(quote.totalMinor) : '…'}
            </dd>
          </dl>

          <div class="order-actions">
            <button
              type="button"
              disabled={!pressable || previewBusy}
              aria-keyshortcuts={kPreviewKeysAria}
              onClick={() => void showPreview()}
              data-testid="preview-bill"
            >
              <span data-testid="preview-bill-label">Preview bill</span>
              <kbd aria-hidden="true">{kPreviewKeys}</kbd>
            </button>
            <button
              type="button"
              class="primary"
              disabled={!pressable || saving}
              aria-keyshortcuts={kSaveKeysAria}
              onClick={() => void save()}
              data-testid="save-order"
            >
              <span data-testid="save-order-label">
                {saving ? 'Saving order…' : willPrint(draft) ? 'Save & Print' : 'Save order'}
              </span>
              <kbd aria-hidden="true">{kSaveKeys}</kbd>
            </button>
          </div>
          <p class="reason muted" data-testid="save-reason">
            {reason}
          </p>
        </div>
      </aside>

      {preview && <BillPreviewDialog preview={preview} onClose={closePreview} />}
    </section>
  );
}
