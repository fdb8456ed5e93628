// The speed samples of the task center: the last 60 speeds, their peak, and the restart after a
// quiet spell.
import type { TransferTelemetry } from "../ipc/bindings";

export const SAMPLE_COUNT = 60;

export interface Samples {
  samples: number[];
  peak: number;
  lastActivityAt: number | null;
}

export type TelemetryReading = Pick<TransferTelemetry, "speedBytesPerSec" | "activeConnections" | "protocol">;

export function emptySamples(): Samples {
  return { samples: new Array(SAMPLE_COUNT).fill(0), peak: 0, lastActivityAt: null };
}

export function addReading(prev: Samples, r: TelemetryReading, now: number): Samples {
  const speed = Number.isFinite(r.speedBytesPerSec) && r.speedBytesPerSec > 0 ? r.speedBytesPerSec : 0;
  const traffic = speed > 0 || r.activeConnections > 0;
  const active = r.protocol !== "idle" || traffic;
  let base = prev;
  // Traffic that resumes after more than two quiet seconds starts a new graph.
  if (traffic && (prev.lastActivityAt === null || now - prev.lastActivityAt > 2000)) base = emptySamples();
  const samples = [...base.samples.slice(1), speed];
  let peak = Math.max(base.peak, speed);
  if (samples.every((s) => s === 0)) peak = 0;
  return { samples, peak, lastActivityAt: active ? now : base.lastActivityAt };
}

// The speed graph: 60 samples over 384 × 56 units, the base line at 50 and the scale 44 units
// high; the scale is the largest of 1.15 × the highest sample, 1.1 × the speed limit and 512 KiB/s.
export function sparkline(samples: number[], limitBytesPerSec: number | null): { path: string; limitY: number | null } {
  const top = Math.max(...samples, 0);
  const scale = Math.max(top * 1.15, limitBytesPerSec ? limitBytesPerSec * 1.1 : 0, 524288);
  const step = samples.length > 1 ? 384 / (samples.length - 1) : 0;
  const y = (v: number) => 50 - (v / scale) * 44;
  const path = samples.map((v, i) => `${i === 0 ? "M" : "L"}${(i * step).toFixed(1)},${y(v).toFixed(1)}`).join(" ");
  return { path, limitY: limitBytesPerSec ? y(limitBytesPerSec) : null };
}
