// What the page holds from one run of the launcher: a job id or a token is that run's alone. Once
// the page talks to a new run (it took a new address), the new one never heard of it: a token is
// not sent to it, and a job waited on has ended for the page, interrupted, whatever the new run
// lists under the same id.
import type { JobSnapshot } from "../ipc/bindings";

export interface Held<T> {
  value: T;
  run: number;
}

export function held<T>(value: T, run: number): Held<T> {
  return { value, run };
}

// The held value while the run that gave it is the current one; else nothing.
export function ofRun<T>(h: Held<T> | null, run: number): T | null {
  return h && h.run === run ? h.value : null;
}

// A job a dialog waits on, as it stands now: its snapshot from the job store (none yet while the
// first update is on its way), or gone when it belonged to an earlier run.
export function heldJob(h: Held<string>, jobs: Record<string, JobSnapshot>, run: number): { job: JobSnapshot | undefined; gone: boolean } {
  if (h.run !== run) return { job: undefined, gone: true };
  return { job: jobs[h.value], gone: false };
}
