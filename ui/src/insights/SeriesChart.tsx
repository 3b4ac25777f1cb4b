// A sales series as an SVG chart: bars of the net billed amount, a line of the money kept.

import { chartGeometry, kNoSales, type ChartPoint } from './chart';
import { money } from './period';

const kWidth = 640;
const kHeight = 180;

export function SeriesChart({ points, testId }: { points: ChartPoint[]; testId: string }) {
  const geometry = chartGeometry(points, kWidth, kHeight);
  if (geometry === null) {
    return (
      <p class="muted" data-testid={`${testId}-empty`}>
        {kNoSales}
      </p>
    );
  }
  return (
    <figure class="series-chart" data-testid={testId}>
      <svg viewBox={`0 -14 ${kWidth} ${kHeight + 34}`} role="img" aria-label="Billed and collected per period">
        <text x="0" y="-2" class="axis" data-testid={`${testId}-max`}>
          {money(geometry.max)}
        </text>
        <line x1="0" y1={kHeight} x2={kWidth} y2={kHeight} class="axis-line" />
        {geometry.bars.map((bar) => (
          <rect key={bar.bucket} x={bar.x} y={bar.y} width={bar.width} height={bar.height} class="bar">
            <title>{`${bar.bucket}: billed ${money(bar.value)}`}</title>
          </rect>
        ))}
        <polyline points={geometry.line} class="line" fill="none" />
        {geometry.bars.length > 0 && (
          <>
            <text x="0" y={kHeight + 16} class="axis">
              {geometry.bars[0].bucket}
            </text>
            <text x={kWidth} y={kHeight + 16} class="axis" text-anchor="end">
              {geometry.bars[geometry.bars.length - 1].bucket}
            </text>
          </>
        )}
      </svg>
      <figcaption class="muted">Bars: billed. Line: collected less refunds.</figcaption>
    </figure>
  );
}
