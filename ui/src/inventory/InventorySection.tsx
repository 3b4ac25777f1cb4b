// The Inventory section: the items with their stock and low-stock flags, adding an item, moving
// stock in, out or by a count correction, and (administrators) deleting an item.

import { useState } from 'preact/hooks';
import { invoke } from '../bridge';
import { money } from '../money';
import type { ScreenProps } from '../screens';
import { useDeletion } from '../shop/DeleteConfirmation';
import { parseQuantity, presentTexts, typedRupees } from '../shop/input';
import { RecordForm, type FormField } from '../shop/RecordForm';
import { nameColumn, RecordList, type Column, type Flag } from '../shop/RecordList';
import { useRecords } from '../shop/useRecords';
import { useRunner, type Checked } from '../shop/useRunner';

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
export function itemInput(draft: ItemDraft): Checked<Record<string, unknown>> {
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
): Checked<Record<string, unknown>> {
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

const kItemFields: readonly FormField<ItemDraft>[] = [
  { key: 'name', label: 'Name', testId: 'item-name' },
  { key: 'unit', label: 'Unit', testId: 'item-unit' },
  { key: 'minimum', label: 'Warn at or below', testId: 'item-minimum' },
  { key: 'opening', label: 'Stock on hand', testId: 'item-opening' },
  { key: 'cost', label: 'Cost per unit (₹)', testId: 'item-cost' },
  { key: 'notes', label: 'Notes', testId: 'item-notes' },
];

const kMoveFields: readonly FormField<MoveDraft>[] = [
  {
    key: 'moveId',
    label: 'Move',
    testId: 'move-kind',
    kind: 'choice',
    options: kStockMoves.map((move) => ({ value: move.id, label: move.label })),
  },
  { key: 'quantity', label: 'Quantity', testId: 'move-quantity' },
  { key: 'reason', label: 'Reason', testId: 'move-reason' },
];

const kLowStock: Flag<InventoryRow> = {
  is: (item) => item.lowStock,
  rowClass: 'low',
  badge: { text: 'Low stock', testId: 'item-low' },
  count: {
    testId: 'inventory-low-count',
    text: (count) => (count === 0 ? 'No item is low on stock.' : `${count} low on stock`),
  },
};

const kColumns: readonly Column<InventoryRow>[] = [
  nameColumn('Item', 'item-row-name', (item) => item.name, (item) => item.notes),
  {
    header: 'In stock',
    cell: (item) => `${item.currentQuantity} ${item.unit}`,
    testId: 'item-row-quantity',
    oneLine: true,
  },
  { header: 'Warn at', cell: (item) => item.minimumQuantity, oneLine: true },
  {
    header: 'Cost',
    cell: (item) => (item.purchaseCostMinor === null ? '' : money(item.purchaseCostMinor)),
    testId: 'item-row-cost',
    oneLine: true,
  },
];

function stockMove(id: string): StockMove {
  return kStockMoves.find((move) => move.id === id)!;
}

export function InventorySection({ shell, account }: ScreenProps) {
  const isAdmin = account.role === 'admin';
  const runner = useRunner(shell);
  const items = useRecords(shell, { fetch: () => invoke<InventoryRow[]>('counter_list_inventory') });
  const [draft, setDraft] = useState<ItemDraft>(kEmptyItem);
  const [moving, setMoving] = useState<MoveDraft | null>(null);
  const deletion = useDeletion<InventoryRow>(
    shell,
    runner,
    async (item, reason) => {
      await invoke('counter_delete_inventory_item', { itemId: item.id, reason });
      return kItemDeleted;
    },
    (report) => items.reload(report),
  );

  const add = () =>
    runner.submit(
      'add',
      itemInput(draft),
      async (input) => {
        await invoke('counter_create_inventory_item', { input });
        return kItemAdded;
      },
      async (report) => {
        setDraft(kEmptyItem);
        await items.reload(report);
      },
    );

  const startMove = (item: InventoryRow) =>
    setMoving({ itemId: item.id, moveId: 'in', quantity: '', reason: kStockMoves[0].defaultReason });

  const editMove = (next: MoveDraft) => {
    if (!moving) return;
    // A reason left as the old move's default follows the new move; a typed one stays.
    const before = stockMove(moving.moveId);
    const after = stockMove(next.moveId);
    const keptDefault = next.moveId !== moving.moveId && next.reason === before.defaultReason;
    setMoving(keptDefault ? { ...next, reason: after.defaultReason } : next);
  };

  const submitMove = () => {
    if (!moving) return;
    runner.submit(
      'move',
      moveInput(moving.itemId, stockMove(moving.moveId), moving.quantity, moving.reason),
      async (input) => {
        await invoke('counter_adjust_inventory', { input });
        return kStockUpdated;
      },
      async (report) => {
        setMoving(null);
        await items.reload(report);
      },
    );
  };

  return (
    <section class="shop inventory">
      <h1>Inventory</h1>
      <RecordForm
        testId="item-form"
        title="Add an item"
        fields={kItemFields}
        draft={draft}
        onDraft={setDraft}
        onSubmit={add}
        submit={{ label: 'Add item', testId: 'item-submit', busy: runner.busy('add') }}
      />

      <RecordList
        testId="inventory-table"
        rows={items.value}
        columns={kColumns}
        rowTestId="item-row"
        idAttribute="data-item-id"
        flag={kLowStock}
        actions={(item) => (
          <>
            {moving?.itemId !== item.id && (
              <button type="button" onClick={() => startMove(item)} data-testid="item-move">
                Adjust stock
              </button>
            )}
            {isAdmin && deletion.button(item, 'item-delete')}
          </>
        )}
        opened={(item) => {
          const move = moving?.itemId === item.id ? moving : null;
          const confirmation = deletion.confirmation(item, item.name);
          if (move === null && confirmation === null) return null;
          return (
            <>
              {move && (
                <RecordForm
                  inline
                  testId="move-form"
                  title={`Adjust the stock of ${item.name}`}
                  fields={kMoveFields}
                  draft={move}
                  onDraft={editMove}
                  onSubmit={submitMove}
                  submit={{ label: 'Update stock', testId: 'move-submit', busy: runner.busy('move') }}
                  cancel={{ testId: 'move-cancel', onCancel: () => setMoving(null) }}
                />
              )}
              {confirmation}
            </>
          );
        }}
      />
    </section>
  );
}
