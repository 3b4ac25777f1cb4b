// The rate card of the New order screen: a grid of garment cards, each with one button per service
// it offers. The whole grid is one stop for Tab (the button last used, else the first), and the
// arrow keys move between its buttons, so the keyboard crosses a card of many garments in one key
// on the way from the customer to the order.

import { useRef, useState } from 'preact/hooks';
import { money, picturePath, type OfferedGarment } from './draft';
import { moveOnRateCard, type CardPosition } from './keys';
import type { GarmentRow, ServiceRow } from './types';

function GarmentPicture({ garment }: { garment: GarmentRow }) {
  const [failed, setFailed] = useState(false);
  if (failed) {
    return (
      <span class="garment-letter" aria-hidden="true">
        {garment.nameEn.slice(0, 1)}
      </span>
    );
  }
  return <img src={picturePath(garment)} alt="" onError={() => setFailed(true)} />;
}

/** How many cards the laid-out grid shows in a row; one where nothing is laid out. */
function columnsOf(grid: HTMLElement): number {
  const tracks = getComputedStyle(grid).gridTemplateColumns;
  // A laid-out grid resolves its tracks to lengths ("180px 180px 180px").
  const count = tracks.split(' ').filter((track) => /^[\d.]+px$/.test(track)).length;
  return count > 0 ? count : 1;
}

interface Props {
  /** The garments shown, each with the services to offer on it (already filtered). */
  garments: readonly OfferedGarment[];
  onAdd: (garment: GarmentRow, service: ServiceRow) => void;
}

const buttonId = (garmentId: string, serviceId: string) => `${garmentId}|${serviceId}`;

export function RateCard({ garments, onAdd }: Props) {
  const grid = useRef<HTMLUListElement>(null);
  const [chosen, setChosen] = useState<string | null>(null);
  const ids = garments.map(({ garment, services }) =>
    services.map(({ service }) => buttonId(garment.id, service.id)),
  );
  // The Tab stop stays on the button last used while it is shown, else it is the first one.
  const stop = chosen !== null && ids.some((card) => card.includes(chosen)) ? chosen : (ids[0]?.[0] ?? null);

  const onKeyDown = (event: KeyboardEvent) => {
    if (event.altKey || event.ctrlKey || event.metaKey || event.shiftKey || grid.current === null) return;
    const target = event.target as HTMLElement;
    const card = Number(target.dataset.card);
    const button = Number(target.dataset.button);
    if (!Number.isInteger(card) || !Number.isInteger(button)) return;
    const sizes = ids.map((card) => card.length);
    const next = moveOnRateCard(event.key, { card, button }, sizes, columnsOf(grid.current));
    if (next === null) return;
    event.preventDefault();
    focusAt(next);
  };

  const focusAt = ({ card, button }: CardPosition) => {
    const element = grid.current?.querySelector<HTMLButtonElement>(
      `button[data-card="${card}"][data-button="${button}"]`,
    );
    element?.focus();
    element?.scrollIntoView?.({ block: 'nearest' });
  };

  return (
    <ul class="garments" ref={grid} aria-label="Rate card" onKeyDown={onKeyDown}>
      {garments.map(({ garment, services }, card) => (
        <li key={garment.id} class="garment" data-testid="garment" data-garment-id={garment.id}>
          <GarmentPicture garment={garment} />
          <span class="name-en">{garment.nameEn}</span>
          {garment.nameMr !== '' && <span class="name-mr">{garment.nameMr}</span>}
          <div class="service-buttons">
            {services.map(({ service, priceMinor }, button) => {
              const id = buttonId(garment.id, service.id);
              return (
                <button
                  type="button"
                  key={service.id}
                  tabIndex={id === stop ? 0 : -1}
                  data-card={card}
                  data-button={button}
                  onFocus={() => setChosen(id)}
                  onClick={() => onAdd(garment, service)}
                  aria-label={`${garment.nameEn}, ${service.name} ${money(priceMinor)}`}
                  data-testid={`add-${garment.id}-${service.id}`}
                >
                  <span>{service.name}</span> <span class="price">{money(priceMinor)}</span>
                </button>
              );
            })}
          </div>
        </li>
      ))}
    </ul>
  );
}
