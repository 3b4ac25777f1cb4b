// The Machines section: the machines with their service dates and due flags, adding and editing
// one, recording a service, and (administrators) deleting one.

import { useEffect, useRef, useState } from 'preact/hooks';
import { invoke } from '../bridge';
import { SubmitButton, TextField } from '../forms';
import type { ScreenProps } from '../screens';
import type { ActionReport } from '../shell/controller';
import { RowDelete } from '../shop/DeleteConfirmation';
import { presentTexts, shopToday } from '../shop/input';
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

export function MachinesSection({ shell, account }: ScreenProps) {
  const isAdmin = account.role === 'admin';
  const runner = useRunner(shell);
  const [machines, setMachines] = useState<MachineRow[] | null>(null);
  const [editing, setEditing] = useState<string | null | undefined>(undefined);
  const [draft, setDraft] = useState<Draft>(kEmptyDraft);
  const [service, setService] = useState<Service | null>(null);
  const [deleting, setDeleting] = useState<string | null>(null);
  const listRequest = useRef(0);

  const load = async (report: ActionReport = shell.beginAction()) => {
    const request = ++listRequest.current;
    try {
      const listed = await invoke<MachineRow[]>('counter_list_machines');
      if (report.current() && request === listRequest.current) setMachines(listed);
    } catch (failure) {
      report.fail(failure);
    }
  };

  useEffect(() => {
    void load();
  }, []);

  const save = (event: Event) => {
    event.preventDefault();
    if (editing === undefined) return;
    const input = machineInput(draft);
    void runner.run(
      'save',
      async () => {
        if (editing === null) {
          await invoke('counter_create_machine', { input });
          return kMachineAdded;
        }
        await invoke('counter_update_machine', { machineId: editing, input });
        return kMachineUpdated;
      },
      async (report) => {
        setEditing(undefined);
        await load(report);
      },
    );
  };

  const recordService = (event: Event) => {
    event.preventDefault();
    if (!service) return;
    void runner.run(
      'service',
      async () => {
        await invoke('counter_update_machine', {
          machineId: service.machine.id,
          input: serviceInput(service),
        });
        return kServiceRecorded;
      },
      async (report) => {
        setService(null);
        await load(report);
      },
    );
  };

  const remove = (machine: MachineRow, reason: string) =>
    void runner.run(
      'delete',
      async () => {
        await invoke('counter_delete_machine', { machineId: machine.id, reason });
        return kMachineDeleted;
      },
      async (report) => {
        setDeleting(null);
        await load(report);
      },
    );

  const today = shopToday();
  const field = (key: keyof Draft) => ({
    value: draft[key],
    onValue: (value: string) => setDraft({ ...draft, [key]: value }),
  });
  const dateField = (key: keyof Draft, label: string, testId: string, max?: string) => (
    <label class="field">
      <span>{label}</span>
      <input
        type="date"
        max={max}
        value={draft[key]}
        onInput={(event) => setDraft({ ...draft, [key]: event.currentTarget.value })}
        data-testid={testId}
      />
    </label>
  );
  const dueCount = (machines ?? []).filter((machine) => machine.maintenanceDue).length;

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
        <form class="record-form" onSubmit={save} data-testid="machine-form">
          <h2>{editing === null ? 'Add machine' : 'Edit machine'}</h2>
          <TextField label="Name" {...field('name')} testId="machine-name" />
          <TextField label="Type" {...field('machineType')} testId="machine-type" />
          <TextField label="Capacity" {...field('capacity')} testId="machine-capacity" />
          {dateField('purchaseDate', 'Bought on', 'machine-purchase', today)}
          {dateField('lastMaintenanceDate', 'Last serviced', 'machine-last', today)}
          {dateField('nextMaintenanceDate', 'Next service due', 'machine-next')}
          <TextField label="Notes" {...field('notes')} testId="machine-notes" />
          <SubmitButton disabled={runner.busy('save')} testId="machine-save">
            {editing === null ? 'Add machine' : 'Save machine'}
          </SubmitButton>
          <button type="button" onClick={() => setEditing(undefined)} data-testid="machine-cancel">
            Cancel
          </button>
        </form>
      )}

      {service && (
        <form class="record-form" onSubmit={recordService} data-testid="service-form">
          <h2>Record a service of {service.machine.name}</h2>
          <label class="field">
            <span>Serviced on</span>
            <input
              type="date"
              max={today}
              value={service.servicedOn}
              onInput={(event) => setService({ ...service, servicedOn: event.currentTarget.value })}
              data-testid="service-date"
            />
          </label>
          <label class="field">
            <span>Next service due</span>
            <input
              type="date"
              value={service.nextDue}
              onInput={(event) => setService({ ...service, nextDue: event.currentTarget.value })}
              data-testid="service-next"
            />
          </label>
          <TextField
            label="Notes"
            value={service.notes}
            onValue={(notes) => setService({ ...service, notes })}
            testId="service-notes"
          />
          <SubmitButton disabled={runner.busy('service')} testId="service-save">
            Record service
          </SubmitButton>
          <button type="button" onClick={() => setService(null)} data-testid="service-cancel">
            Cancel
          </button>
        </form>
      )}

      {machines !== null && (
        <p data-testid="machines-due-count">
          {dueCount === 0 ? 'No machine is due for service.' : `${dueCount} due for service`}
        </p>
      )}
      <table class="records" data-testid="machines-table">
        <thead>
          <tr>
            <th>Machine</th>
            <th>Type</th>
            <th>Capacity</th>
            <th>Last serviced</th>
            <th>Next due</th>
            <th />
          </tr>
        </thead>
        <tbody>
          {(machines ?? []).map((machine) => (
            <tr
              key={machine.id}
              class={machine.maintenanceDue ? 'due' : undefined}
              data-testid="machine-row"
              data-machine-id={machine.id}
            >
              <td>
                <span data-testid="machine-row-name">{machine.name}</span>
                {machine.maintenanceDue && (
                  <span class="badge warn" data-testid="machine-due">
                    Service due
                  </span>
                )}
                {machine.notes && <div class="muted multiline">{machine.notes}</div>}
              </td>
              <td>{machine.machineType}</td>
              <td>{machine.capacity}</td>
              <td>{machine.lastMaintenanceDate}</td>
              <td>{machine.nextMaintenanceDate}</td>
              <td>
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
                {isAdmin && (
                  <RowDelete
                    open={deleting === machine.id}
                    onOpen={() => setDeleting(machine.id)}
                    testId="machine-delete"
                    name={machine.name}
                    busy={runner.busy('delete')}
                    onConfirm={(reason) => remove(machine, reason)}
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
