// The Machines section: the machines with their service dates and due flags, adding and editing
// one, recording a service, and (administrators) deleting one.

import { useState } from 'preact/hooks';
import { invoke } from '../bridge';
import type { ScreenProps } from '../screens';
import { useDeletion } from '../shop/DeleteConfirmation';
import { presentTexts, shopToday } from '../shop/input';
import { RecordForm, type FormField } from '../shop/RecordForm';
import { nameColumn, RecordList, type Column, type Flag } from '../shop/RecordList';
import { useRecords } from '../shop/useRecords';
import { useRunner } from '../shop/useRunner';

export const kMachineAdded = 'Machine added.';
export const kMachineUpdated = 'Machine updated.';
export const kServiceRecorded = 'Service recorded.';
export const kMachineDeleted = 'Machine deleted.';

export interface MachineRow {
  id: string;
  name: string;
  machineType: string;
  capacity: string | null;
  purchaseDate: string | null;
  lastMaintenanceDate: string | null;
  nextMaintenanceDate: string | null;
  notes: string | null;
  maintenanceDue: boolean;
}

interface Draft {
  name: string;
  machineType: string;
  capacity: string;
  purchaseDate: string;
  lastMaintenanceDate: string;
  nextMaintenanceDate: string;
  notes: string;
}

const kEmptyDraft: Draft = {
  name: '',
  machineType: '',
  capacity: '',
  purchaseDate: '',
  lastMaintenanceDate: '',
  nextMaintenanceDate: '',
  notes: '',
};

function draftOf(row: MachineRow): Draft {
  return {
    name: row.name,
    machineType: row.machineType,
    capacity: row.capacity ?? '',
    purchaseDate: row.purchaseDate ?? '',
    lastMaintenanceDate: row.lastMaintenanceDate ?? '',
    nextMaintenanceDate: row.nextMaintenanceDate ?? '',
    notes: row.notes ?? '',
  };
}

/** The `input` of add and edit: name and type trimmed, every other text left out when empty. */
export function machineInput(draft: Draft): Record<string, string> {
  const { name, machineType, ...optional } = draft;
  return { name: name.trim(), machineType: machineType.trim(), ...presentTexts(optional) };
}

interface Service {
  machine: MachineRow;
  servicedOn: string;
  nextDue: string;
  notes: string;
}

/** The update that records a service: the stored fields with the service's dates and notes. */
export function serviceInput(service: Service): Record<string, string> {
  return machineInput({
    ...draftOf(service.machine),
    lastMaintenanceDate: service.servicedOn,
    nextMaintenanceDate: service.nextDue,
    notes: service.notes,
  });
}

const kMachinesDue: Flag<MachineRow> = {
  is: (machine) => machine.maintenanceDue,
  rowClass: 'due',
  badge: { text: 'Service due', testId: 'machine-due' },
  count: {
    testId: 'machines-due-count',
    text: (count) => (count === 0 ? 'No machine is due for service.' : `${count} due for service`),
  },
};

const kColumns: readonly Column<MachineRow>[] = [
  nameColumn('Machine', 'machine-row-name', (machine) => machine.name, (machine) => machine.notes),
  { header: 'Type', cell: (machine) => machine.machineType },
  { header: 'Capacity', cell: (machine) => machine.capacity },
  { header: 'Last serviced', cell: (machine) => machine.lastMaintenanceDate, oneLine: true },
  { header: 'Next due', cell: (machine) => machine.nextMaintenanceDate, oneLine: true },
];

/** The machine's fields; the dates of purchase and of the last service cannot be after `today`. */
function machineFields(today: string): FormField<Draft>[] {
  return [
    { key: 'name', label: 'Name', testId: 'machine-name' },
    { key: 'machineType', label: 'Type', testId: 'machine-type' },
    { key: 'capacity', label: 'Capacity', testId: 'machine-capacity' },
    { key: 'purchaseDate', label: 'Bought on', testId: 'machine-purchase', kind: 'date', max: today },
    { key: 'lastMaintenanceDate', label: 'Last serviced', testId: 'machine-last', kind: 'date', max: today },
    { key: 'nextMaintenanceDate', label: 'Next service due', testId: 'machine-next', kind: 'date' },
    { key: 'notes', label: 'Notes', testId: 'machine-notes' },
  ];
}

type ServiceDraft = Omit<Service, 'machine'>;

function serviceFields(today: string): FormField<ServiceDraft>[] {
  return [
    { key: 'servicedOn', label: 'Serviced on', testId: 'service-date', kind: 'date', max: today },
    { key: 'nextDue', label: 'Next service due', testId: 'service-next', kind: 'date' },
    { key: 'notes', label: 'Notes', testId: 'service-notes' },
  ];
}

export function MachinesSection({ shell, account }: ScreenProps) {
  const isAdmin = account.role === 'admin';
  const runner = useRunner(shell);
  const machines = useRecords(shell, { fetch: () => invoke<MachineRow[]>('counter_list_machines') });
  // The machine form: undefined when closed, else the machine being edited (null for a new one).
  const [editing, setEditing] = useState<string | null | undefined>(undefined);
  const [draft, setDraft] = useState<Draft>(kEmptyDraft);
  const [service, setService] = useState<Service | null>(null);
  const deletion = useDeletion<MachineRow>(
    shell,
    runner,
    async (machine, reason) => {
      await invoke('counter_delete_machine', { machineId: machine.id, reason });
      return kMachineDeleted;
    },
    (report) => machines.reload(report),
  );

  const save = () => {
    if (editing === undefined) return;
    runner.submit(
      'save',
      { input: machineInput(draft) },
      async (input) => {
        if (editing === null) {
          await invoke('counter_create_machine', { input });
          return kMachineAdded;
        }
        await invoke('counter_update_machine', { machineId: editing, input });
        return kMachineUpdated;
      },
      async (report) => {
        setEditing(undefined);
        await machines.reload(report);
      },
    );
  };

  const recordService = () => {
    if (!service) return;
    runner.submit(
      'service',
      { input: serviceInput(service) },
      async (input) => {
        await invoke('counter_update_machine', { machineId: service.machine.id, input });
        return kServiceRecorded;
      },
      async (report) => {
        setService(null);
        await machines.reload(report);
      },
    );
  };

  const today = shopToday();

  return (
    <section class="shop machines">
      <h1>Machines</h1>
      <div class="toolbar">
        <button
          type="button"
          onClick={() => {
            setEditing(null);
            setDraft(kEmptyDraft);
          }}
          data-testid="machines-add"
        >
          Add machine
        </button>
      </div>

      {editing !== undefined && (
        <RecordForm
          testId="machine-form"
          title={editing === null ? 'Add machine' : 'Edit machine'}
          fields={machineFields(today)}
          draft={draft}
          onDraft={setDraft}
          onSubmit={save}
          submit={{
            label: editing === null ? 'Add machine' : 'Save machine',
            testId: 'machine-save',
            busy: runner.busy('save'),
          }}
          cancel={{ testId: 'machine-cancel', onCancel: () => setEditing(undefined) }}
        />
      )}

      {service && (
        <RecordForm<ServiceDraft>
          testId="service-form"
          title={`Record a service of ${service.machine.name}`}
          fields={serviceFields(today)}
          draft={service}
          onDraft={(next) => setService({ ...service, ...next })}
          onSubmit={recordService}
          submit={{ label: 'Record service', testId: 'service-save', busy: runner.busy('service') }}
          cancel={{ testId: 'service-cancel', onCancel: () => setService(null) }}
        />
      )}

      <RecordList
        testId="machines-table"
        rows={machines.value}
        columns={kColumns}
        rowTestId="machine-row"
        idAttribute="data-machine-id"
        flag={kMachinesDue}
        actions={(machine) => (
          <>
            <button
              type="button"
              onClick={() => {
                setEditing(machine.id);
                setDraft(draftOf(machine));
              }}
              data-testid="machine-edit"
            >
              Edit
            </button>
            <button
              type="button"
              onClick={() =>
                setService({ machine, servicedOn: today, nextDue: '', notes: machine.notes ?? '' })
              }
              data-testid="machine-service"
            >
              Record service
            </button>
            {isAdmin && deletion.button(machine, 'machine-delete')}
          </>
        )}
        opened={(machine) => deletion.confirmation(machine, machine.name)}
      />
    </section>
  );
}
