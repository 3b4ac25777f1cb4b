// The Inventory section: the items with their stock and low-stock flags, adding an item, moving
// stock in, out or by a count correction, and (administrators) deleting an item.

import { useEffect, useRef, useState } from 'preact/hooks';
import { invoke } from '../bridge';
import { SubmitButton, TextField } from '../forms';
import type { ScreenProps } from '../screens';
import type { ActionReport } from '../shell/controller';
import { RowDelete } from '../shop/DeleteConfirmation';
import { formatRupees, parseQuantity, presentTexts, typedRupees } from '../shop/input';
import { useRunner } from '../shop/useRunner';

export const kItemAdded = 'Item added.';
export const kStockUpdated = 'Stock updated.';
export const kItemDeleted = 'Item deleted.';
export const kBadQuantity = 'Enter a quantity above zero with at most three decimals, like 2 or 0.5.';
export const kBadCost = 'Enter the cost as an amount like 120 or 120.50.';

export interface InventoryRow {
  id: string;
  name: string;
  unit: string;
  currentQuantity: number;
  minimumQuantity: number;
  purchaseCostMinor: number | null;
  notes: string | null;
  updatedAt: string;
  lowStock: boolean;
}

export interface StockMove {
  id: string;
  label: string;
  transactionType: 'stock_in' | 'stock_out' | 'adjustment';
  sign: 1 | -1;
  defaultReason: string;
}

export const kStockMoves: readonly StockMove[] = [
  { id: 'in', label: 'Stock in (received)', transactionType: 'stock_in', sign: 1, defaultReason: 'Stock received' },
  { id: 'out', label: 'Stock out (used)', transactionType: 'stock_out', sign: -1, defaultReason: 'Used in the shop' },
  { id: 'add', label: 'Count correction: add', transactionType: 'adjustment', sign: 1, defaultReason: 'Count correction' },
  { id: 'remove', label: 'Count correction: remove', transactionType: 'adjustment', sign: -1, defaultReason: 'Count correction' },
];

interface ItemDraft {
  name: string;
  unit: string;
  minimum: string;
  opening: string;
  cost: string;
  notes: string;
}

const kEmptyItem: ItemDraft = { name: '', unit: '', minimum: '', opening: '', cost: '', notes: '' };

/** An empty text counts as 0; otherwise a quantity, or null. */
function optionalQuantity(text: string): number | null {
  return text.trim() === '' ? 0 : parseQuantity(text);
}

/** The `input` of a new item, or the sentence that stops it before any call. */
export function itemInput(draft: ItemDraft): { input: Record<string, unknown> } | { refused: string } {
  const minimumQuantity = optionalQuantity(draft.minimum);
  const opening = optionalQuantity(draft.opening);
  if (minimumQuantity === null || opening === null) return { refused: kBadQuantity };
  const cost = draft.cost.trim() === '' ? 0 : typedRupees(draft.cost);
  if (cost === null) return { refused: kBadCost };
  return {
    input: {
      name: draft.name.trim(),
      unit: draft.unit.trim(),
      minimumQuantity,
      ...(opening > 0 ? { openingQuantity: opening } : {}),
      ...(cost > 0 ? { purchaseCostMinor: cost } : {}),
      ...presentTexts({ notes: draft.notes }),
    },
  };
}

/** The `input` of a stock move, or the sentence that stops it before any call. */
export function moveInput(
  itemId: string,
  move: StockMove,
  quantity: string,
  reason: string,
): { input: Record<string, unknown> } | { refused: string } {
  const parsed = parseQuantity(quantity);
  if (parsed === null || parsed <= 0) return { refused: kBadQuantity };
  return {
    input: {
      itemId,
      transactionType: move.transactionType,
      changeQuantity: move.sign * parsed,
      reason: reason.trim(),
    },
  };
}

interface MoveDraft {
  itemId: string;
  moveId: string;
  quantity: string;
  reason: string;
}

export function InventorySection({ shell, account }: ScreenProps) {
  const isAdmin = account.role === 'admin';
  const runner = useRunner(shell);
  const [items, setItems] = useState<InventoryRow[] | null>(null);
  const [draft, setDraft] = useState<ItemDraft>(kEmptyItem);
  const [moving, setMoving] = useState<MoveDraft | null>(null);
  const [deleting, setDeleting] = useState<string | null>(null);
  const listRequest = useRef(0);

  const load = async (report: ActionReport = shell.beginAction()) => {
    const request = ++listRequest.current;
    try {
      const listed = await invoke<InventoryRow[]>('counter_list_inventory');
      if (report.current() && request === listRequest.current) setItems(listed);
    } catch (failure) {
      report.fail(failure);
    }
  };

  useEffect(() => {
    void load();
  }, []);

  const add = (event: Event) => {
    event.preventDefault();
    const checked = itemInput(draft);
    if ('refused' in checked) {
      shell.beginAction().fail(checked.refused);
      return;
    }
    void runner.run(
      'add',
      async () => {
        await invoke('counter_create_inventory_item', { input: checked.input });
        return kItemAdded;
      },
      async (report) => {
        setDraft(kEmptyItem);
        await load(report);
      },
    );
  };

  const startMove = (item: InventoryRow) =>
    setMoving({ itemId: item.id, moveId: 'in', quantity: '', reason: kStockMoves[0].defaultReason });

  const chooseMove = (moveId: string) => {
    if (!moving) return;
    const before = kStockMoves.find((move) => move.id === moving.moveId)!;
    const after = kStockMoves.find((move) => move.id === moveId)!;
    // A reason left as the old move's default follows the new move; a typed one stays.
    const reason = moving.reason === before.defaultReason ? after.defaultReason : moving.reason;
    setMoving({ ...moving, moveId, reason });
  };

  const submitMove = (event: Event) => {
    event.preventDefault();
    if (!moving) return;
    const move = kStockMoves.find((candidate) => candidate.id === moving.moveId)!;
    const checked = moveInput(moving.itemId, move, moving.quantity, moving.reason);
    if ('refused' in checked) {
      shell.beginAction().fail(checked.refused);
      return;
    }
    void runner.run(
      'move',
      async () => {
        await invoke('counter_adjust_inventory', { input: checked.input });
        return kStockUpdated;
      },
      async (report) => {
        setMoving(null);
        await load(report);
      },
    );
  };

  const remove = (item: InventoryRow, reason: string) =>
    void runner.run(
      'delete',
      async () => {
        await invoke('counter_delete_inventory_item', { itemId: item.id, reason });
        return kItemDeleted;
      },
      async (report) => {
        setDeleting(null);
        await load(report);
      },
    );

  const field = (key: keyof ItemDraft) => ({
    value: draft[key],
    onValue: (value: string) => setDraft({ ...draft, [key]: value }),
  });
  const lowCount = (items ?? []).filter((item) => item.lowStock).length;

  return (
    <section class="shop inventory">
      <h1>Inventory</h1>
      <form class="record-form" onSubmit={add} data-testid="item-form">
        <h2>Add an item</h2>
        <TextField label="Name" {...field('name')} testId="item-name" />
        <TextField label="Unit" {...field('unit')} testId="item-unit" />
        <TextField label="Warn at or below" {...field('minimum')} testId="item-minimum" />
        <TextField label="Stock on hand" {...field('opening')} testId="item-opening" />
        <TextField label="Cost per unit (₹)" {...field('cost')} testId="item-cost" />
        <TextField label="Notes" {...field('notes')} testId="item-notes" />
        <SubmitButton disabled={runner.busy('add')} testId="item-submit">
          Add item
        </SubmitButton>
      </form>

      {items !== null && (
        <p data-testid="inventory-low-count">
          {lowCount === 0 ? 'No item is low on stock.' : `${lowCount} low on stock`}
        </p>
      )}
      <table class="records" data-testid="inventory-table">
        <thead>
          <tr>
            <th>Item</th>
            <th>In stock</th>
            <th>Warn at</th>
            <th>Cost</th>
            <th />
          </tr>
        </thead>
        <tbody>
          {(items ?? []).map((item) => (
            <tr
              key={item.id}
              class={item.lowStock ? 'low' : undefined}
              data-testid="item-row"
              data-item-id={item.id}
            >
              <td>
                <span data-testid="item-row-name">{item.name}</span>
                {item.lowStock && (
                  <span class="badge warn" data-testid="item-low">
                    Low stock
                  </span>
                )}
                {item.notes && <div class="muted multiline">{item.notes}</div>}
              </td>
              <td data-testid="item-row-quantity">
                {item.currentQuantity} {item.unit}
              </td>
              <td>{item.minimumQuantity}</td>
              <td>{item.purchaseCostMinor === null ? '' : formatRupees(item.purchaseCostMinor)}</td>
              <td>
                {moving?.itemId === item.id ? (
                  <form class="inline-form" onSubmit={submitMove} data-testid="move-form">
                    <select
                      value={moving.moveId}
                      onChange={(event) => chooseMove(event.currentTarget.value)}
                      data-testid="move-kind"
                    >
                      {kStockMoves.map((move) => (
                        <option key={move.id} value={move.id}>
                          {move.label}
                        </option>
                      ))}
                    </select>
                    <TextField
                      label="Quantity"
                      compact
                      value={moving.quantity}
                      onValue={(quantity) => setMoving({ ...moving, quantity })}
                      testId="move-quantity"
                    />
                    <TextField
                      label="Reason"
                      compact
                      value={moving.reason}
                      onValue={(reason) => setMoving({ ...moving, reason })}
                      testId="move-reason"
                    />
                    <SubmitButton disabled={runner.busy('move')} testId="move-submit">
                      Update stock
                    </SubmitButton>
                    <button type="button" onClick={() => setMoving(null)} data-testid="move-cancel">
                      Cancel
                    </button>
                  </form>
                ) : (
                  <button type="button" onClick={() => startMove(item)} data-testid="item-move">
                    Adjust stock
                  </button>
                )}
                {isAdmin && (
                  <RowDelete
                    open={deleting === item.id}
                    onOpen={() => setDeleting(item.id)}
                    testId="item-delete"
                    name={item.name}
                    busy={runner.busy('delete')}
                    onConfirm={(reason) => remove(item, reason)}
                    onRefuse={(sentence) => shell.beginAction().fail(sentence)}
                    onKeep={() => setDeleting(null)}
                  />
                )}
              </td>
            </tr>
          ))}
        </tbody>
      </table>
    </section>
  );
}
