import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { admin, bootstrapWith, ravi } from '../testing/accounts';
import { FakeChannel, removeChannel } from '../testing/fakeChannel';
import { all, click, find, flush, get, renderPage, submit, text, type, unmountPage } from '../testing/dom';
import type { Account } from '../types';
import type { MachineRow } from './MachinesSection';

const bootstrap = bootstrapWith([admin, ravi]);
let channel: FakeChannel;

const washer: MachineRow = {
  id: 'm-1',
  name: 'Washer 1',
  machineType: 'Front loader',
  capacity: '8 kg',
  purchaseDate: '2024-05-01',
  lastMaintenanceDate: '2026-01-01',
  nextMaintenanceDate: '2026-03-01',
  notes: 'Noisy drum',
  maintenanceDue: true,
};
const iron: MachineRow = {
  ...washer,
  id: 'm-2',
  name: 'Iron',
  capacity: null,
  notes: null,
  nextMaintenanceDate: null,
  maintenanceDue: false,
};

beforeEach(() => {
  vi.useFakeTimers({ now: new Date('2026-03-10T19:00:00Z'), toFake: ['Date'] });
  channel = new FakeChannel().install();
  channel.handlers.counter_list_machines = () => [washer, iron];
  channel.handlers.counter_update_machine = () => washer;
  channel.handlers.counter_create_machine = () => washer;
});
afterEach(async () => {
  unmountPage();
  removeChannel();
  // Preact's effect scheduler falls back to a 35 ms timer; let it fire before the test document goes.
  await new Promise((done) => setTimeout(done, 50));
  vi.useRealTimers();
});

async function open(account: Account = admin) {
  channel.handlers.counter_bootstrap = () => bootstrap({ authenticated: true, account });
  await renderPage();
  await click(get('nav-machines'));
  await flush();
}

function sent(name: string) {
  return channel.commands().filter(([command]) => command === name).map(([, args]) => args);
}

describe('machines', () => {
  it('counts and flags the machines due for service', async () => {
    await open(ravi);
    expect(text('machines-due-count')).toBe('1 due for service');
    expect(all('machine-due')).toHaveLength(1);
    expect(find('machine-delete')).toBeNull();
  });

  it('adds a machine with the trimmed texts, leaving out the empty ones', async () => {
    await open();
    await click(get('machines-add'));
    await type('machine-name', '  Dryer ');
    await type('machine-type', ' Tumble ');
    await type('machine-capacity', '  ');
    await type('machine-next', '2026-04-01');
    await submit('machine-form');
    expect(sent('counter_create_machine')).toStrictEqual([
      { input: { name: 'Dryer', machineType: 'Tumble', nextMaintenanceDate: '2026-04-01' } },
    ]);
    expect(text('alert-notice')).toBe('Machine added.');
  });

  it('an edit sends every field again, and a cleared one is left out', async () => {
    await open();
    await click(all('machine-edit')[0]);
    await type('machine-capacity', '');
    await submit('machine-form');
    expect(sent('counter_update_machine')).toStrictEqual([
      {
        machineId: 'm-1',
        input: {
          name: 'Washer 1',
          machineType: 'Front loader',
          purchaseDate: '2024-05-01',
          lastMaintenanceDate: '2026-01-01',
          nextMaintenanceDate: '2026-03-01',
          notes: 'Noisy drum',
        },
      },
    ]);
    expect(text('alert-notice')).toBe('Machine updated.');
  });

  it('recording a service keeps the stored fields and sets the service dates', async () => {
    await open();
    await click(all('machine-service')[0]);
    // Today in India, and the machine's notes to start from.
    expect((get('service-date') as HTMLInputElement).value).toBe('2026-03-11');
    expect((get('service-notes') as HTMLInputElement).value).toBe('Noisy drum');
    await type('service-next', '2026-06-11');
    await type('service-notes', '');
    await submit('service-form');
    expect(sent('counter_update_machine')).toStrictEqual([
      {
        machineId: 'm-1',
        input: {
          name: 'Washer 1',
          machineType: 'Front loader',
          capacity: '8 kg',
          purchaseDate: '2024-05-01',
          lastMaintenanceDate: '2026-03-11',
          nextMaintenanceDate: '2026-06-11',
        },
      },
    ]);
    expect(text('alert-notice')).toBe('Service recorded.');
    expect(find('service-form')).toBeNull();
  });

  it('deleting names the machine and sends the reason', async () => {
    await open();
    channel.handlers.counter_delete_machine = () => null;
    await click(all('machine-delete')[1]);
    expect(text('delete-question')).toBe('Delete Iron? This is recorded in the audit trail.');
    await type('delete-reason', '  sold  ');
    await submit('delete-confirm');
    expect(sent('counter_delete_machine')).toStrictEqual([{ machineId: 'm-2', reason: 'sold' }]);
    expect(text('alert-notice')).toBe('Machine deleted.');
  });
});
