// How jobs are ordered, measured and described in the task center. Plain functions of the job
// snapshots, shared by the game store and the pages.
import type { JobSnapshot } from "../ipc/bindings";

export function isLive(job: JobSnapshot): boolean {
  return job.state === "running" || job.state === "paused";
}

// Newest first, running and paused ones ahead of the rest, cut to what a view shows.
export function sortJobs(jobs: Iterable<JobSnapshot>, limit = Infinity): JobSnapshot[] {
  return [...jobs]
    .sort((a, b) => Number(isLive(b)) - Number(isLive(a)) || b.startedAt - a.startedAt)
    .slice(0, limit);
}

export function canRetry(job: JobSnapshot): boolean {
  return job.retryable && (job.state === "failed" || job.state === "cancelled" || job.state === "interrupted");
}

// A job without a retry of its own that the interface can start again: the repair of an
// instance's game files, once it failed or was cancelled.
export function restartable(job: JobSnapshot): boolean {
  const ended = job.state === "failed" || job.state === "cancelled" || job.state === "interrupted";
  return ended && job.key.startsWith("repair:") && job.instanceId !== null;
}

// Done over total, within 0..1; none without a positive total.
export function fraction(job: JobSnapshot): number | null {
  const total = job.progress.total;
  if (total == null || !(total > 0)) return null;
  return Math.min(1, Math.max(0, job.progress.done / total));
}

// The mean of the fractions that exist.
export function overallFraction(jobs: JobSnapshot[]): number | null {
  const parts = jobs.map(fraction).filter((f): f is number => f !== null);
  if (parts.length === 0) return null;
  return parts.reduce((a, b) => a + b, 0) / parts.length;
}

const KEYED_INSTANCE = ["content:", "drop:", "map-install:", "launch:"];

// The instance a job works on: its own mark, or the second part of a keyed job.
export function jobInstance(job: Pick<JobSnapshot, "key" | "instanceId">): string | null {
  if (job.instanceId) return job.instanceId;
  const prefix = KEYED_INSTANCE.find((p) => job.key.startsWith(p));
  if (!prefix) return null;
  const rest = job.key.slice(prefix.length);
  if (prefix === "drop:") {
    const last = rest.lastIndexOf(":");
    return last > 0 ? rest.slice(0, last) : rest || null;
  }
  const end = rest.indexOf(":");
  return (end < 0 ? rest : rest.slice(0, end)) || null;
}

// The instance of a drop job: the key between "drop:" and its last ":".
export function dropInstance(key: string): string | null {
  if (!key.startsWith("drop:")) return null;
  const rest = key.slice(5);
  const last = rest.lastIndexOf(":");
  return last > 0 ? rest.slice(0, last) : null;
}

export type Remaining =
  | { kind: "none" }
  | { kind: "almostDone" }
  | { kind: "seconds"; seconds: number }
  | { kind: "minutes"; minutes: number }
  | { kind: "hours"; hours: number; minutes: number };

// Under 5 s almost done; under a minute seconds rounded up to fives; then minutes; then hours.
export function remaining(etaSeconds: number | null | undefined): Remaining {
  if (etaSeconds == null || !Number.isFinite(etaSeconds) || etaSeconds < 0) return { kind: "none" };
  if (etaSeconds < 5) return { kind: "almostDone" };
  if (etaSeconds < 60) return { kind: "seconds", seconds: Math.min(60, Math.ceil(etaSeconds / 5) * 5) };
  if (etaSeconds < 3600) return { kind: "minutes", minutes: Math.round(etaSeconds / 60) };
  const hours = Math.floor(etaSeconds / 3600);
  return { kind: "hours", hours, minutes: Math.round((etaSeconds - hours * 3600) / 60) };
}

const UNITS = ["B", "KB", "MB", "GB", "TB"];
export function formatBytes(bytes: number): string {
  let v = Math.max(0, bytes);
  let i = 0;
  while (v >= 1024 && i < UNITS.length - 1) {
    v /= 1024;
    i += 1;
  }
  return `${v < 10 && i > 0 ? v.toFixed(1) : Math.round(v)} ${UNITS[i]}`;
}

// A byte job's speed is a size per second; an item job's a count, with one decimal under 10.
export function formatSpeed(job: JobSnapshot): string | null {
  if (job.speed == null || !(job.speed > 0)) return null;
  if (job.progress.unit === "bytes") return `${formatBytes(job.speed)}/s`;
  return `${job.speed < 10 ? job.speed.toFixed(1) : Math.round(job.speed)}/s`;
}

// The value of the taskbar progress: a running launch job's fraction in fiftieths (-1 without a
// total), else -1 while a game starts or loads, else none.
export function taskbarValue(jobs: Iterable<JobSnapshot>, sessionStates: Iterable<string>): number | null {
  for (const job of jobs) {
    if (job.state === "running" && job.key.startsWith("launch:")) {
      const f = fraction(job);
      return f === null ? -1 : Math.round(f * 50) / 50;
    }
  }
  for (const s of sessionStates) if (s === "starting" || s === "loading") return -1;
  return null;
}
