// The scale and geometry of the sales charts, drawn by the page itself as SVG: per bucket a bar of
// the net billed amount and a line of collected less refunded, both from 0 to a round maximum.

export interface ChartPoint {
  bucket: string;
  netBilledMinor: number;
  collectedMinor: number;
  refundedMinor: number;
}

export const kNoSales = 'No sales or payments in this period.';

/** The smallest of 1, 2 or 5 times a power of ten at or above `largest`; null when nothing is above 0. */
export function roundMaximum(largest: number): number | null {
  if (!(largest > 0)) return null;
  let power = 1;
  while (power * 10 <= largest) power *= 10;
  while (power > largest) power /= 10;
  for (const step of [1, 2, 5, 10]) {
    if (step * power >= largest) return step * power;
  }
  return 10 * power;
}

export interface ChartGeometry {
  max: number;
  bars: { x: number; y: number; width: number; height: number; bucket: string; value: number }[];
  line: string;
}

/** Bars and the polyline of a series in a box of `width` by `height`; null when nothing is above 0. */
export function chartGeometry(points: ChartPoint[], width: number, height: number): ChartGeometry | null {
  const net = (p: ChartPoint) => Math.max(0, p.collectedMinor - p.refundedMinor);
  const billed = (p: ChartPoint) => Math.max(0, p.netBilledMinor);
  const largest = points.reduce((m, p) => Math.max(m, billed(p), net(p)), 0);
  const max = roundMaximum(largest);
  if (max === null || points.length === 0) return null;
  const slot = width / points.length;
  const y = (value: number) => height - (value / max) * height;
  return {
    max,
    bars: points.map((p, i) => ({
      x: i * slot + slot * 0.15,
      y: y(billed(p)),
      width: slot * 0.7,
      height: height - y(billed(p)),
      bucket: p.bucket,
      value: p.netBilledMinor,
    })),
    line: points.map((p, i) => `${(i * slot + slot / 2).toFixed(1)},${y(net(p)).toFixed(1)}`).join(' '),
  };
}
