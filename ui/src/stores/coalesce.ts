// Gathering a burst of events into one store change. A download of thousands of files sends a
// stream of job snapshots; the store takes them once per frame, the last snapshot of each job
// winning, so the page redraws at most once a frame however fast they come.
import type { JobSnapshot } from "../ipc/bindings";

export interface Coalescer<T> {
  push(value: T): void;
  // Hands over what is queued now (also called by the scheduled run).
  flush(): void;
}

export function coalescer<T>(keyOf: (value: T) => string, schedule: (run: () => void) => void, take: (batch: T[]) => void): Coalescer<T> {
  let queued = new Map<string, T>();
  let scheduled = false;
  const flush = () => {
    scheduled = false;
    if (queued.size === 0) return;
    const batch = [...queued.values()];
    queued = new Map();
    take(batch);
  };
  return {
    push(value) {
      queued.set(keyOf(value), value);
      if (scheduled) return;
      scheduled = true;
      schedule(flush);
    },
    flush,
  };
}

export interface JobChange {
  before: JobSnapshot | undefined;
  after: JobSnapshot;
}

// The job map after a batch, and each job's change from what the store showed before it: a job
// that ran and finished within one frame still shows as running before and finished after.
export function mergeJobs(jobs: Record<string, JobSnapshot>, batch: JobSnapshot[]): { jobs: Record<string, JobSnapshot>; changes: JobChange[] } {
  const next = { ...jobs };
  const changes = batch.map((after) => {
    const before = jobs[after.id];
    next[after.id] = after;
    return { before, after };
  });
  return { jobs: next, changes };
}

// What a store holds once the launcher's list was read again after a break: what the list holds,
// and what an event brought since the list was asked for; what the launcher no longer has goes.
export function relisted<T>(
  held: Record<string, T>, listed: T[], idOf: (value: T) => string, sinceAsked: ReadonlySet<string>,
): Record<string, T> {
  const next: Record<string, T> = {};
  for (const value of listed) next[idOf(value)] = value;
  for (const id of sinceAsked) if (id in held) next[id] = held[id];
  return next;
}
