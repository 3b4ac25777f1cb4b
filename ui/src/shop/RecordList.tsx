// The table a Shop screen lists its records in: the columns the screen names, records it flags
// (low stock, service due) counted above the table and marked in their row, the row's actions in
// a last column, what an action opens (a form, a confirmation) on a line of its own under the
// row, and, where a record opens, the whole row to click with a real button in its first cell for
// the keyboard.

import { Fragment, type ComponentChildren } from 'preact';

export interface Column<R> {
  header: string;
  cell: (row: R) => ComponentChildren;
  /** The cell's test id. */
  testId?: string;
  /** A note shown under the cell's content, on its own lines. */
  notes?: (row: R) => string | null;
  /** The column that carries the flag's badge, after its content. */
  flagged?: boolean;
  /** A date, amount, code or count, which reads badly broken over lines; text cells wrap. */
  oneLine?: boolean;
}

/** The column that names the record, with the flag's badge and the record's notes under it. */
export function nameColumn<R>(
  header: string,
  testId: string,
  name: (row: R) => string,
  notes: (row: R) => string | null,
): Column<R> {
  return {
    header,
    cell: (row) => <span data-testid={testId}>{name(row)}</span>,
    flagged: true,
    notes,
  };
}

/** Records that need attention. */
export interface Flag<R> {
  is: (row: R) => boolean;
  /** The class of a flagged row. */
  rowClass: string;
  badge: { text: string; testId: string };
  /** The line that counts them, shown once the records are loaded. */
  count: { testId: string; text: (count: number) => string };
}

interface Props<R extends { id: string }> {
  testId: string;
  /** Null until loaded. */
  rows: readonly R[] | null;
  columns: readonly Column<R>[];
  rowTestId: string;
  /** The data attribute that names a row's record, such as "data-item-id". */
  idAttribute: string;
  flag?: Flag<R>;
  /** Said instead of rows once an empty list is loaded. */
  empty?: { text: string; testId: string };
  selectedId?: string | null;
  onOpen?: (row: R) => void;
  actions?: (row: R) => ComponentChildren;
  /**
   * What the row's actions opened, shown across the table under the row, where a form has room
   * in any window; nothing when none is open.
   */
  opened?: (row: R) => ComponentChildren;
}

export function RecordList<R extends { id: string }>(props: Props<R>) {
  const { testId, rows, columns, rowTestId, idAttribute, flag, empty, selectedId } = props;
  const { onOpen, actions, opened } = props;
  const width = columns.length + (actions ? 1 : 0);
  const listed = rows ?? [];
  const rowClass = (row: R) => {
    const classes = [selectedId === row.id ? 'selected' : '', flag?.is(row) ? flag.rowClass : ''];
    return classes.filter(Boolean).join(' ') || undefined;
  };
  const content = (column: Column<R>, row: R, first: boolean) => {
    const main = column.cell(row);
    const notes = column.notes?.(row);
    return (
      <>
        {/* The row's click opens it; the button only makes the row reachable by the keyboard. */}
        {first && onOpen ? (
          <button type="button" class="link row-open">
            {main}
          </button>
        ) : (
          main
        )}
        {column.flagged && flag?.is(row) && (
          <span class="badge warn" data-testid={flag.badge.testId}>
            {flag.badge.text}
          </span>
        )}
        {notes && <div class="muted multiline">{notes}</div>}
      </>
    );
  };

  return (
    <>
      {flag && rows !== null && (
        <p data-testid={flag.count.testId}>{flag.count.text(listed.filter(flag.is).length)}</p>
      )}
      {empty && rows !== null && rows.length === 0 && (
        <p class="muted" data-testid={empty.testId}>
          {empty.text}
        </p>
      )}
      <div class="records-scroll">
        <table class={onOpen ? 'records opens' : 'records'} data-testid={testId}>
          <thead>
            <tr>
              {columns.map((column) => (
                <th key={column.header}>{column.header}</th>
              ))}
              {actions && <th />}
            </tr>
          </thead>
          <tbody>
            {listed.map((row) => {
              const below = opened?.(row);
              return (
                <Fragment key={row.id}>
                  <tr
                    class={rowClass(row)}
                    onClick={onOpen && (() => onOpen(row))}
                    data-testid={rowTestId}
                    {...{ [idAttribute]: row.id }}
                  >
                    {columns.map((column, index) => (
                      <td
                        key={column.header}
                        class={column.oneLine ? 'one-line' : undefined}
                        data-testid={column.testId}
                      >
                        {content(column, row, index === 0)}
                      </td>
                    ))}
                    {actions && (
                      // What is done in the actions cell is not a click on the row.
                      <td class="row-actions" onClick={onOpen && ((event) => event.stopPropagation())}>
                        {actions(row)}
                      </td>
                    )}
                  </tr>
                  {below !== undefined && below !== null && below !== false && (
                    <tr class={`row-opened ${rowClass(row) ?? ''}`.trim()}>
                      <td colSpan={width}>{below}</td>
                    </tr>
                  )}
                </Fragment>
              );
            })}
          </tbody>
        </table>
      </div>
    </>
  );
}
