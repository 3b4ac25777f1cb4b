// The Rate card tab of Admin: the active garments and services with their prices, edited in place
// and saved as one batch.

import { useEffect, useRef, useState } from 'preact/hooks';
import { invoke } from '../bridge';
import { choiceOptions, Field, type Choice } from '../forms';
import type { ScreenProps } from '../screens';
import { charCount } from '../shop/input';
import type { Catalogue } from '../types';
import { kPictureChoices, pictureUrl } from './pictures';
import {
  cellKey,
  changesOf,
  countChanges,
  editorFrom,
  firstProblem,
  isLockedCell,
  kSaved,
  newGarmentProblem,
  newServiceProblem,
  nextNewId,
  pendingText,
  removedEarlier,
  removedEarlierNotice,
  type Editor,
  type EditorGarment,
  type EditorService,
} from './rateCard';

export function RateCardTab({ shell }: ScreenProps) {
  const [catalogue, setCatalogue] = useState<Catalogue | null>(null);
  const [editor, setEditor] = useState<Editor | null>(null);
  const [garmentName, setGarmentName] = useState('');
  const [garmentPicture, setGarmentPicture] = useState('');
  const [serviceName, setServiceName] = useState('');
  const [saving, setSaving] = useState(false);
  const running = useRef(false);

  const start = (from: Catalogue) => {
    setCatalogue(from);
    setEditor(editorFrom(from));
  };

  useEffect(() => {
    const report = shell.beginAction();
    invoke<Catalogue>('counter_get_catalogue').then(
      (loaded) => {
        if (report.current()) start(loaded);
      },
      (failure) => report.fail(failure),
    );
  }, []);

  if (catalogue === null || editor === null) return <p class="muted">Loading the rate card…</p>;

  const changes = changesOf(editor, catalogue);
  const count = countChanges(changes);
  const removed = removedEarlier(catalogue);

  const setGarment = (id: string, patch: Partial<EditorGarment>) =>
    setEditor({ ...editor, garments: editor.garments.map((g) => (g.id === id ? { ...g, ...patch } : g)) });
  const setService = (id: string, patch: Partial<EditorService>) =>
    setEditor({ ...editor, services: editor.services.map((s) => (s.id === id ? { ...s, ...patch } : s)) });
  const setPrice = (garment: string, service: string, text: string) =>
    setEditor({ ...editor, prices: { ...editor.prices, [cellKey(garment, service)]: text } });

  const addGarment = (event: Event) => {
    event.preventDefault();
    const report = shell.beginAction();
    const problem = newGarmentProblem(editor, garmentName);
    if (problem !== null) {
      report.fail(problem);
      return;
    }
    const garment: EditorGarment = {
      id: nextNewId(),
      name: garmentName.trim(),
      picture: garmentPicture,
      pair: false,
      removed: false,
      isNew: true,
    };
    setEditor({ ...editor, garments: [...editor.garments, garment] });
    setGarmentName('');
    setGarmentPicture('');
  };

  const addService = (event: Event) => {
    event.preventDefault();
    const report = shell.beginAction();
    const problem = newServiceProblem(editor, serviceName);
    if (problem !== null) {
      report.fail(problem);
      return;
    }
    const service: EditorService = { id: nextNewId(), key: '', name: serviceName.trim(), removed: false, isNew: true };
    setEditor({ ...editor, services: [...editor.services, service] });
    setServiceName('');
  };

  const save = async () => {
    if (running.current) return;
    const report = shell.beginAction();
    const problem = firstProblem(editor);
    if (problem !== null) {
      report.fail(problem);
      return;
    }
    running.current = true;
    setSaving(true);
    try {
      const answer = await invoke<Catalogue>('counter_save_rate_card', { changes });
      if (!report.current()) return;
      shell.replaceCatalogue(answer);
      start(answer);
      report.notify(kSaved);
    } catch (failure) {
      report.fail(failure);
    } finally {
      running.current = false;
      setSaving(false);
    }
  };

  const services = editor.services.filter((s) => !s.removed);

  return (
    <div class="rate-card">
      <div class="rate-card-bar">
        <span data-testid="rate-card-pending">{pendingText(count)}</span>
        <button type="button" class="primary" disabled={saving} onClick={() => void save()} data-testid="rate-card-save">
          Save
        </button>
        <button
          type="button"
          disabled={saving || count === 0}
          onClick={() => start(catalogue)}
          data-testid="rate-card-undo"
        >
          Undo changes
        </button>
      </div>
      {/* The grid scrolls inside its own box, garment names and service names kept in view. */}
      <div class="rate-card-scroll" data-testid="rate-grid-box">
        <table class="rate-grid" data-testid="rate-grid">
          <thead>
            <tr>
              <th class="garment-column" scope="col">
                Garment
              </th>
              {services.map((service) => (
                <th key={service.id} scope="col" data-testid="rate-service" data-service-id={service.id}>
                  <input
                    type="text"
                    maxLength={30}
                    // Wide enough for the whole name, so no header is cut.
                    size={Math.max(6, charCount(service.name) + 1)}
                    aria-label="Service name"
                    value={service.name}
                    onInput={(event) => setService(service.id, { name: event.currentTarget.value })}
                    data-testid="rate-service-name"
                  />
                  <button
                    type="button"
                    aria-label={`Remove ${service.name}`}
                    onClick={() => setService(service.id, { removed: true })}
                    data-testid="rate-service-remove"
                  >
                    Remove
                  </button>
                </th>
              ))}
              <th scope="col">Picture</th>
              <th />
            </tr>
          </thead>
          <tbody>
            {editor.garments.map((garment) => (
              <tr
                key={garment.id}
                class={garment.removed ? 'removed' : undefined}
                data-testid="rate-garment"
                data-garment-id={garment.id}
              >
                <th class="garment-column" scope="row">
                  {garment.picture !== '' ? (
                    <img class="thumb" alt="" src={pictureUrl(garment.picture)} />
                  ) : (
                    <span class="thumb" />
                  )}
                  <input
                    type="text"
                    maxLength={40}
                    disabled={garment.removed}
                    aria-label="Garment name"
                    value={garment.name}
                    onInput={(event) => setGarment(garment.id, { name: event.currentTarget.value })}
                    class="garment-name"
                    data-testid="rate-garment-name"
                  />
                </th>
                {services.map((service) => (
                  <td key={service.id}>
                    {isLockedCell(garment, service) ? (
                      <span class="muted">—</span>
                    ) : (
                      <input
                        type="text"
                        inputMode="decimal"
                        class="price"
                        disabled={garment.removed}
                        aria-label={`Price of ${garment.name} for ${service.name}`}
                        value={editor.prices[cellKey(garment.id, service.id)] ?? ''}
                        onInput={(event) => setPrice(garment.id, service.id, event.currentTarget.value)}
                        data-testid="rate-price"
                        data-service-id={service.id}
                      />
                    )}
                  </td>
                ))}
                <td>
                  <select
                    disabled={garment.removed}
                    aria-label={`Picture of ${garment.name}`}
                    value={garment.picture}
                    onChange={(event) => setGarment(garment.id, { picture: event.currentTarget.value })}
                    data-testid="rate-garment-picture"
                  >
                    {choiceOptions(kPictureOptions)}
                  </select>
                </td>
                <td>
                  <button
                    type="button"
                    aria-label={`${garment.removed ? 'Keep' : 'Remove'} ${garment.name}`}
                    onClick={() => setGarment(garment.id, { removed: !garment.removed })}
                    data-testid="rate-garment-remove"
                  >
                    {garment.removed ? 'Keep' : 'Remove'}
                  </button>
                </td>
              </tr>
            ))}
          </tbody>
        </table>
      </div>
      {editor.services.some((s) => s.removed) && (
        <p class="muted">
          Services to remove:{' '}
          {editor.services
            .filter((s) => s.removed)
            .map((service) => (
              <button
                type="button"
                key={service.id}
                onClick={() => setService(service.id, { removed: false })}
                data-testid="rate-service-keep"
              >
                Keep {service.name}
              </button>
            ))}
        </p>
      )}
      <div class="rate-card-add">
        <form class="inline-form" onSubmit={addGarment} data-testid="rate-add-garment">
          <h2>Add garment</h2>
          <Field
            spec={{ label: 'Name', testId: 'rate-add-garment-name', maxLength: 40 }}
            value={garmentName}
            onValue={setGarmentName}
          />
          <Field
            spec={{
              label: 'Picture',
              testId: 'rate-add-garment-picture',
              kind: 'choice',
              options: kPictureOptions,
            }}
            value={garmentPicture}
            onValue={setGarmentPicture}
          />
          <button type="submit" data-testid="rate-add-garment-submit">
            Add garment
          </button>
        </form>
        <form class="inline-form" onSubmit={addService} data-testid="rate-add-service">
          <h2>Add service</h2>
          <Field
            spec={{ label: 'Name', testId: 'rate-add-service-name', maxLength: 30 }}
            value={serviceName}
            onValue={setServiceName}
          />
          <button type="submit" data-testid="rate-add-service-submit">
            Add service
          </button>
        </form>
      </div>
      {removed.length > 0 && (
        <p class="muted" data-testid="rate-removed-earlier">
          {removedEarlierNotice(removed)}
        </p>
      )}
    </div>
  );
}

/** "No picture" and the pictures the program carries. */
const kPictureOptions: readonly Choice[] = [
  { value: '', label: 'No picture' },
  ...kPictureChoices.map((choice) => ({ value: choice.key, label: choice.label })),
];
