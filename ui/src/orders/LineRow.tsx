// One line of the order panel on one compact row: garment and service, the count with − and +,
// the tags tick, the quoted price (which opens the price change) and Remove.

import { useEffect, useRef } from 'preact/hooks';
import { paiseToRupees } from '../money';
import { lineTagged, money, parseRupees, type DraftLine } from './draft';
import type { QuoteLine } from './types';

/** A typed count as a whole number, or null while the text is not one (blank, "-", "2.5"). */
export function typedCount(text: string): number | null {
  const trimmed = text.trim();
  return /^\d{1,6}$/.test(trimmed) ? Number(trimmed) : null;
}

interface Props {
  line: DraftLine;
  garment: string;
  service: string;
  /** The line's quote, once the draft is priced. */
  priced: QuoteLine | undefined;
  /** The count text being typed, while it is not a whole number yet. */
  countText: string | undefined;
  onCountText: (text: string | undefined) => void;
  onQuantity: (quantity: number) => void;
  /** One more (+1) or one less (-1). */
  onStep: (by: 1 | -1) => void;
  onTagged: (tagged: boolean) => void;
  /** The price editor of this line is open, holding `priceText`. */
  editingPrice: boolean;
  priceText: string;
  onPriceText: (text: string) => void;
  onEditPrice: () => void;
  onApplyPrice: () => void;
  onCancelPrice: () => void;
}

export function LineRow(props: Props) {
  const { line, priced } = props;
  const priceField = useRef<HTMLInputElement>(null);
  const priceButton = useRef<HTMLButtonElement>(null);
  const wasEditing = useRef(false);
  const giveBack = useRef(false);
  const label = `${props.garment} · ${props.service}`;

  // The price field takes the cursor when it opens, and gives it back to the price when it closes.
  // A new price is priced again first, so the price comes back with the new quote.
  useEffect(() => {
    if (props.editingPrice) priceField.current?.focus();
    else if (wasEditing.current) giveBack.current = true;
    wasEditing.current = props.editingPrice;
  }, [props.editingPrice]);
  useEffect(() => {
    if (!giveBack.current || priceButton.current === null) return;
    giveBack.current = false;
    const active = document.activeElement;
    if (active === null || active === document.body) priceButton.current.focus();
  });

  return (
    <li class="line" data-testid="line" data-line-id={`${line.garmentId}|${line.serviceId}`}>
      <span class="line-name" title={label}>
        <span class="line-garment">{props.garment}</span>
        <span class="line-service">{props.service}</span>
      </span>
      <span class="line-count">
        <button
          type="button"
          class="step"
          aria-label={`One less ${label}`}
          onClick={() => props.onStep(-1)}
          data-testid="line-less"
        >
          −
        </button>
        <input
          type="number"
          min={0}
          step={1}
          aria-label={`Count of ${label}`}
          value={props.countText ?? String(line.quantity)}
          onInput={(event) => {
            // The count counts as soon as it is typed, so a save pressed right away saves it.
            const text = event.currentTarget.value;
            const count = typedCount(text);
            if (count === null) {
              props.onCountText(text);
            } else {
              props.onCountText(undefined);
              props.onQuantity(count);
            }
          }}
          onBlur={() => props.onCountText(undefined)}
          data-testid="line-quantity"
        />
        <button
          type="button"
          class="step"
          aria-label={`One more ${label}`}
          onClick={() => props.onStep(1)}
          data-testid="line-more"
        >
          +
        </button>
      </span>
      <label class="line-tags" title="Print tags">
        <input
          type="checkbox"
          checked={lineTagged(line)}
          onChange={(event) => props.onTagged(event.currentTarget.checked)}
          data-testid="line-tags"
        />
        <span class="visually-hidden">Print tags</span>
      </label>
      <span class="line-price">
        {priced ? (
          <button
            type="button"
            class="price"
            ref={priceButton}
            title="Change price"
            aria-expanded={props.editingPrice}
            onClick={props.onEditPrice}
            data-testid="line-change-price"
          >
            <span class="visually-hidden">Change price: </span>
            <span class="line-quote" data-testid="line-quote">
              <span class="unit">
                {priced.quantity} × {money(priced.unitPriceMinor)} ={' '}
              </span>
              <span class="total">{money(priced.lineTotalMinor)}</span>
            </span>
          </button>
        ) : (
          <span class="muted pricing" aria-hidden="true">
            …
          </span>
        )}
      </span>
      <button
        type="button"
        class="remove"
        aria-label={`Remove ${label}`}
        onClick={() => props.onQuantity(0)}
        data-testid="line-remove"
      >
        Remove
      </button>
      {props.editingPrice && priced && (
        <form
          class="line-price-form"
          data-testid="line-price-form"
          onSubmit={(event) => {
            event.preventDefault();
            props.onApplyPrice();
          }}
          onKeyDown={(event) => {
            if (event.key === 'Escape') {
              event.preventDefault();
              props.onCancelPrice();
            }
          }}
        >
          <label class="field compact">
            <span>Price of one piece (₹)</span>
            <input
              type="text"
              inputMode="decimal"
              ref={priceField}
              value={props.priceText}
              onInput={(event) => props.onPriceText(event.currentTarget.value)}
              data-testid="line-price-input"
            />
          </label>
          <button type="submit" disabled={parseRupees(props.priceText) === null} data-testid="line-price-apply">
            Set price
          </button>
          <button type="button" onClick={props.onCancelPrice}>
            Cancel
          </button>
        </form>
      )}
    </li>
  );
}

/** The price field opens on the price charged for one piece, as rupees. */
export function priceTextOf(priced: QuoteLine): string {
  return paiseToRupees(priced.unitPriceMinor);
}
