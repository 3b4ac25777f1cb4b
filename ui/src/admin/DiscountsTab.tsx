// The Discounts tab of Admin: the shop-wide discount and the discounts of single customers. Pricing
// applies them by itself; this tab only sets them.

import { useEffect, useRef, useState } from 'preact/hooks';
import { invoke } from '../bridge';
import type { ScreenProps } from '../screens';
import {
  bpToPercent,
  kAcknowledge,
  kBadPercent,
  kDiscountSaved,
  needsAcknowledgement,
  percentToBp,
  type DiscountRule,
} from './discounts';

interface CustomerMatch {
  id: string;
  name: string;
  phone: string;
}

const kSearchDelayMs = 250;

export function DiscountsTab({ shell }: ScreenProps) {
  const [rules, setRules] = useState<DiscountRule[] | null>(null);
  const [shopPercent, setShopPercent] = useState('');
  const [shopLabel, setShopLabel] = useState('');
  const [shopActive, setShopActive] = useState(true);
  const [acknowledged, setAcknowledged] = useState(false);
  const [query, setQuery] = useState('');
  const [matches, setMatches] = useState<CustomerMatch[]>([]);
  const [chosen, setChosen] = useState<CustomerMatch | null>(null);
  const [customerPercent, setCustomerPercent] = useState('');
  const [customerLabel, setCustomerLabel] = useState('');
  const [busy, setBusy] = useState<string | null>(null);
  const running = useRef(false);
  const searchRequest = useRef(0);

  const load = async (report = shell.beginAction()) => {
    try {
      const listed = await invoke<DiscountRule[]>('counter_list_discounts');
      if (!report.current()) return;
      setRules(listed);
      const shop = listed.find((rule) => rule.scope === 'all');
      setShopPercent(shop ? bpToPercent(shop.percentBp) : '');
      setShopLabel(shop?.label ?? '');
      setShopActive(shop ? shop.active : true);
      setAcknowledged(false);
    } catch (failure) {
      report.fail(failure);
    }
  };

  useEffect(() => {
    void load();
  }, []);

  useEffect(() => {
    const text = query.trim();
    const request = ++searchRequest.current;
    if ([...text].length < 3 || chosen !== null) {
      setMatches([]);
      return;
    }
    const timer = setTimeout(() => {
      invoke<CustomerMatch[]>('counter_search_customers', { query: text }).then(
        (found) => {
          if (request === searchRequest.current) setMatches(found);
        },
        (failure) => shell.beginAction().fail(failure),
      );
    }, kSearchDelayMs);
    return () => clearTimeout(timer);
  }, [query, chosen]);

  const send = async (key: string, args: Record<string, unknown>, after?: () => void) => {
    if (running.current) return;
    const report = shell.beginAction();
    running.current = true;
    setBusy(key);
    try {
      await invoke('counter_set_discount', args);
      if (!report.current()) return;
      report.notify(kDiscountSaved);
      after?.();
    } catch (failure) {
      report.fail(failure);
      return;
    } finally {
      running.current = false;
      setBusy(null);
    }
    await load(report);
  };

  const shopBp = percentToBp(shopPercent);
  const mustAcknowledge = needsAcknowledgement(shopBp, shopActive);

  const saveShop = (event: Event) => {
    event.preventDefault();
    if (shopBp === null) {
      shell.beginAction().fail(kBadPercent);
      return;
    }
    if (mustAcknowledge && !acknowledged) return;
    void send('shop', { customerId: null, percentBp: shopBp, active: shopActive, label: shopLabel });
  };

  const saveCustomer = (event: Event) => {
    event.preventDefault();
    if (chosen === null) return;
    const bp = percentToBp(customerPercent);
    if (bp === null) {
      shell.beginAction().fail(kBadPercent);
      return;
    }
    void send('customer', { customerId: chosen.id, percentBp: bp, active: true, label: customerLabel }, () => {
      setChosen(null);
      setQuery('');
      setCustomerPercent('');
      setCustomerLabel('');
    });
  };

  const toggle = (rule: DiscountRule) =>
    void send(`rule:${rule.id}`, {
      customerId: rule.customerId,
      percentBp: rule.percentBp,
      active: !rule.active,
      label: rule.label,
    });

  const customerRules = (rules ?? []).filter((rule) => rule.scope === 'customer');

  return (
    <div class="discounts">
      <form class="inline-form" onSubmit={saveShop} data-testid="discount-shop-form">
        <h2>Shop-wide discount</h2>
        <label class="field">
          <span>Percent</span>
          <input
            type="text"
            inputMode="decimal"
            value={shopPercent}
            onInput={(event) => setShopPercent(event.currentTarget.value)}
            data-testid="discount-shop-percent"
          />
        </label>
        <label class="field">
          <span>Label</span>
          <input
            type="text"
            value={shopLabel}
            onInput={(event) => setShopLabel(event.currentTarget.value)}
            data-testid="discount-shop-label"
          />
        </label>
        <label class="switch">
          <input
            type="checkbox"
            checked={shopActive}
            onChange={(event) => setShopActive(event.currentTarget.checked)}
            data-testid="discount-shop-active"
          />
          <span>Active</span>
        </label>
        {mustAcknowledge && (
          <label class="switch">
            <input
              type="checkbox"
              checked={acknowledged}
              onChange={(event) => setAcknowledged(event.currentTarget.checked)}
              data-testid="discount-shop-acknowledge"
            />
            <span>{kAcknowledge}</span>
          </label>
        )}
        <button
          type="submit"
          class="primary"
          disabled={busy !== null || (mustAcknowledge && !acknowledged)}
          data-testid="discount-shop-save"
        >
          Save shop-wide discount
        </button>
      </form>

      <form class="inline-form" onSubmit={saveCustomer} data-testid="discount-customer-form">
        <h2>Discount for one customer</h2>
        {chosen === null ? (
          <label class="field">
            <span>Find customer</span>
            <input
              type="text"
              value={query}
              onInput={(event) => setQuery(event.currentTarget.value)}
              data-testid="discount-customer-search"
            />
          </label>
        ) : (
          <p data-testid="discount-customer-chosen">
            {chosen.name} · {chosen.phone}{' '}
            <button type="button" onClick={() => setChosen(null)}>
              Change
            </button>
          </p>
        )}
        {chosen === null && matches.length > 0 && (
          <ul class="matches" data-testid="discount-customer-matches">
            {matches.map((match) => (
              <li key={match.id}>
                <button type="button" onClick={() => setChosen(match)} data-testid="discount-customer-match">
                  {match.name} · {match.phone}
                </button>
              </li>
            ))}
          </ul>
        )}
        <label class="field">
          <span>Percent</span>
          <input
            type="text"
            inputMode="decimal"
            value={customerPercent}
            onInput={(event) => setCustomerPercent(event.currentTarget.value)}
            data-testid="discount-customer-percent"
          />
        </label>
        <label class="field">
          <span>Label</span>
          <input
            type="text"
            value={customerLabel}
            onInput={(event) => setCustomerLabel(event.currentTarget.value)}
            data-testid="discount-customer-label"
          />
        </label>
        <button
          type="submit"
          class="primary"
          disabled={busy !== null || chosen === null}
          data-testid="discount-customer-save"
        >
          Save customer discount
        </button>
      </form>

      <h2>Customer discounts</h2>
      {rules !== null && customerRules.length === 0 && <p class="muted">No customer discounts yet.</p>}
      <ul class="discount-list" data-testid="discount-list">
        {customerRules.map((rule) => (
          <li key={rule.id} class="discount-row" data-testid="discount-row" data-rule-id={rule.id}>
            <span data-testid="discount-row-name">{rule.customerName ?? ''}</span>
            <span>{rule.customerPhone ?? ''}</span>
            <span data-testid="discount-row-percent">{bpToPercent(rule.percentBp)}%</span>
            <span>{rule.label}</span>
            <span class={rule.active ? 'state active' : 'state inactive'}>{rule.active ? 'On' : 'Off'}</span>
            <button
              type="button"
              disabled={busy !== null}
              onClick={() => toggle(rule)}
              data-testid="discount-row-toggle"
            >
              {rule.active ? 'Turn off' : 'Turn on'}
            </button>
          </li>
        ))}
      </ul>
    </div>
  );
}
