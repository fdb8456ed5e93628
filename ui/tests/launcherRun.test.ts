// What the page kept from one run of the launcher once it talks to another: tokens are not given
// to the new run, and a job waited on is gone (interrupted) even when the new run reuses its id.
import { test } from "node:test";
import assert from "node:assert/strict";
import type { JobSnapshot } from "../src/ipc/bindings";
import { held, heldJob, ofRun } from "../src/stores/runLogic";

const job = (id: string, over: Partial<JobSnapshot> = {}): JobSnapshot => ({ id, state: "running", instanceId: null, error: null, ...over }) as JobSnapshot;

test("run: a token is the current run's to send, never an earlier run's", () => {
  assert.equal(ofRun(held("tok", 2), 2), "tok");
  assert.equal(ofRun(held("tok", 1), 2), null);
  assert.equal(ofRun(null, 0), null);
});

test("run: a job waited on, in this run and after a new launcher", () => {
  const exporting = held("7", 3);
  const cases: Array<[string, Record<string, JobSnapshot>, number, ReturnType<typeof heldJob>]> = [
    ["first update not here yet", {}, 3, { job: undefined, gone: false }],
    ["listed", { "7": job("7") }, 3, { job: job("7"), gone: false }],
    ["finished in this run", { "7": job("7", { state: "succeeded" }) }, 3, { job: job("7", { state: "succeeded" }), gone: false }],
    ["new launcher, job not listed", {}, 4, { job: undefined, gone: true }],
    // The new run numbered one of its own jobs the same: it is not the one waited on.
    ["new launcher reuses the id", { "7": job("7", { state: "succeeded" }) }, 4, { job: undefined, gone: true }],
  ];
  for (const [name, jobs, run, want] of cases) assert.deepEqual(heldJob(exporting, jobs, run), want, name);
});
