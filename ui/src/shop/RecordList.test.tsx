// The shared record list and form of the Shop screens, on a small screen of its own: what the four
// screens' tests do not already show (one confirmation at a time, refusals that keep what was
// typed, second presses, late answers, opening a row from the keyboard).

import { render } from 'preact';
import { useState } from 'preact/hooks';
import { act } from 'preact/test-utils';
import { afterEach, beforeEach, describe, expect, it } from 'vitest';
import { invoke } from '../bridge';
import { hasScreen } from '../screens';
import { AlertLine } from '../shell/AlertLine';
import { ShellController } from '../shell/controller';
import { useShellState } from '../shell/useShell';
import { deferred, FakeChannel, fails, removeChannel } from '../testing/fakeChannel';
import { all, click, find, flush, get, submit, text, type } from '../testing/dom';
import { useDeletion } from './DeleteConfirmation';
import { RecordForm, type FormField } from './RecordForm';
import { nameColumn, RecordList } from './RecordList';
import { useRecords } from './useRecords';
import { useRunner } from './useRunner';

interface Shelf {
  id: string;
  name: string;
  notes: string | null;
}

const kFields: readonly FormField<{ name: string }>[] = [
  { key: 'name', label: 'Name', testId: 'shelf-name' },
];

const kColumns = [
  nameColumn<Shelf>('Shelf', 'shelf-row-name', (shelf) => shelf.name, (shelf) => shelf.notes),
  { header: 'Code', cell: (shelf: Shelf) => shelf.id.toUpperCase() },
];

function ShelvesScreen({ shell }: { shell: ShellController }) {
  const state = useShellState(shell);
  const runner = useRunner(shell);
  const [filter, setFilter] = useState('');
  const shelves = useRecords(shell, {
    fetch: () => invoke<Shelf[]>('counter_list_shelves', { filter }),
    deps: [filter],
  });
  const [draft, setDraft] = useState({ name: '' });
  const [opened, setOpened] = useState<string[]>([]);
  const deletion = useDeletion<Shelf>(
    shell,
    runner,
    async (shelf, reason) => {
      await invoke('counter_delete_shelf', { shelfId: shelf.id, reason });
      return 'Shelf deleted.';
    },
    (report) => shelves.reload(report),
  );
  const add = () =>
    runner.submit(
      'add',
      draft.name.trim() === '' ? { refused: 'Name the shelf.' } : { input: { name: draft.name.trim() } },
      async (input) => {
        await invoke('counter_create_shelf', { input });
        return 'Shelf added.';
      },
      async (report) => {
        setDraft({ name: '' });
        await shelves.reload(report);
      },
    );
  return (
    <>
      <AlertLine error={state.error} notice={state.notice} />
      <input data-testid="filter" value={filter} onInput={(event) => setFilter(event.currentTarget.value)} />
      <RecordForm
        testId="shelf-form"
        title="Add a shelf"
        fields={kFields}
        draft={draft}
        onDraft={setDraft}
        onSubmit={add}
        submit={{ label: 'Add shelf', testId: 'shelf-submit', busy: runner.busy('add') }}
      />
      <RecordList
        testId="shelves"
        rows={shelves.value}
        columns={kColumns}
        rowTestId="shelf-row"
        idAttribute="data-shelf-id"
        onOpen={(shelf) => setOpened([...opened, shelf.id])}
        actions={(shelf) => deletion.button(shelf, 'shelf-delete')}
        opened={(shelf) => deletion.confirmation(shelf, shelf.name)}
      />
      <p data-testid="opened">{opened.join(',')}</p>
    </>
  );
}

let channel: FakeChannel;
let container: HTMLElement;
let shelves: Shelf[];

const sent = (name: string) =>
  channel
    .commands()
    .filter(([command]) => command === name)
    .map(([, args]) => args);

beforeEach(async () => {
  channel = new FakeChannel().install();
  shelves = [
    { id: 's-1', name: 'Top shelf', notes: null },
    { id: 's-2', name: 'Low shelf', notes: 'Near the door' },
  ];
  channel.handlers.counter_list_shelves = () => shelves;
  channel.handlers.counter_delete_shelf = (args) => {
    shelves = shelves.filter((shelf) => shelf.id !== args.shelfId);
    return null;
  };
  container = document.createElement('div');
  document.body.appendChild(container);
  const shell = new ShellController(hasScreen);
  await act(() => render(<ShelvesScreen shell={shell} />, container));
  await flush();
});
afterEach(() => {
  render(null, container);
  container.remove();
  removeChannel();
});

function row(id: string): HTMLElement {
  return get('shelf-row').parentElement!.querySelector<HTMLElement>(`[data-shelf-id="${id}"]`)!;
}

describe('deleting from the list', () => {
  it('opens one confirmation at a time, with the cursor in its reason', async () => {
    await click(get('shelf-delete', row('s-1')));
    expect(document.activeElement).toBe(get('delete-reason'));
    await click(get('shelf-delete', row('s-2')));
    expect(all('delete-confirm')).toHaveLength(1);
    expect(text('delete-question')).toBe('Delete Low shelf? This is recorded in the audit trail.');
    // Under the row it belongs to.
    expect(row('s-2').nextElementSibling?.contains(get('delete-confirm'))).toBe(true);
  });

  it('a refused delete keeps the confirmation and the reason typed', async () => {
    channel.handlers.counter_delete_shelf = fails('This shelf still holds garments.');
    await click(get('shelf-delete', row('s-1')));
    await type('delete-reason', 'not needed');
    await submit('delete-confirm');
    expect(text('alert-error')).toBe('This shelf still holds garments.');
    expect((get('delete-reason') as HTMLInputElement).value).toBe('not needed');
    expect(all('shelf-row')).toHaveLength(2);
  });

  it('sends once however often it is confirmed while sending, then closes and lists again', async () => {
    const answer = deferred<null>();
    channel.handlers.counter_delete_shelf = () => answer.promise;
    await click(get('shelf-delete', row('s-1')));
    await type('delete-reason', 'not needed');
    await submit('delete-confirm');
    await submit('delete-confirm');
    expect(sent('counter_delete_shelf')).toStrictEqual([{ shelfId: 's-1', reason: 'not needed' }]);
    expect((get('delete-confirm-submit') as HTMLButtonElement).disabled).toBe(true);
    shelves = shelves.slice(1);
    answer.resolve(null);
    await flush();
    expect(find('delete-confirm')).toBeNull();
    expect(text('alert-notice')).toBe('Shelf deleted.');
    expect(all('shelf-row').map((element) => element.dataset.shelfId)).toStrictEqual(['s-2']);
  });

  it('a list that fails after the delete shows its sentence beside the notice', async () => {
    await click(get('shelf-delete', row('s-1')));
    await type('delete-reason', 'not needed');
    channel.handlers.counter_list_shelves = fails('The database is busy.');
    await submit('delete-confirm');
    expect(text('alert-notice')).toBe('Shelf deleted.');
    expect(text('alert-error')).toBe('The database is busy.');
  });
});

describe('the record form', () => {
  it("stops at its own check with nothing sent, and keeps what was typed when it is refused", async () => {
    await type('shelf-name', '   ');
    await submit('shelf-form');
    expect(text('alert-error')).toBe('Name the shelf.');
    expect(sent('counter_create_shelf')).toStrictEqual([]);
    channel.handlers.counter_create_shelf = fails('A shelf called Top shelf already exists.');
    await type('shelf-name', 'Top shelf');
    await submit('shelf-form');
    expect(text('alert-error')).toBe('A shelf called Top shelf already exists.');
    expect((get('shelf-name') as HTMLInputElement).value).toBe('Top shelf');
  });

  it('sends once however often it is submitted while sending, then empties and lists again', async () => {
    const answer = deferred<null>();
    channel.handlers.counter_create_shelf = () => answer.promise;
    await type('shelf-name', ' Middle shelf ');
    await submit('shelf-form');
    await submit('shelf-form');
    expect(sent('counter_create_shelf')).toStrictEqual([{ input: { name: 'Middle shelf' } }]);
    shelves = [...shelves, { id: 's-3', name: 'Middle shelf', notes: null }];
    answer.resolve(null);
    await flush();
    expect(text('alert-notice')).toBe('Shelf added.');
    expect((get('shelf-name') as HTMLInputElement).value).toBe('');
    expect(all('shelf-row')).toHaveLength(3);
  });
});

describe('the list', () => {
  it('shows only the newest answer when an older one arrives late', async () => {
    const older = deferred<Shelf[]>();
    channel.handlers.counter_list_shelves = (args) =>
      args.filter === 'l' ? older.promise : shelves.filter((shelf) => shelf.name.startsWith('Low'));
    await type('filter', 'l');
    await type('filter', 'lo');
    await flush();
    older.resolve(shelves);
    await flush();
    expect(all('shelf-row-name').map((element) => element.textContent)).toStrictEqual(['Low shelf']);
  });

  it('opens a row once from a click in it or its first cell button, never from its actions', async () => {
    await click(row('s-2').querySelectorAll('td')[1]);
    await click(get('shelf-delete', row('s-2')));
    await click(get('delete-keep'));
    const button = row('s-1').querySelector<HTMLButtonElement>('td button')!;
    expect(button.textContent).toBe('Top shelf');
    // Enter or Space on a focused button arrives as its click.
    button.focus();
    await click(button);
    expect(text('opened')).toBe('s-2,s-1');
    expect(text('shelf-row-name', row('s-2'))).toBe('Low shelf');
    expect(row('s-2').querySelector('.multiline')?.textContent).toBe('Near the door');
  });
});
