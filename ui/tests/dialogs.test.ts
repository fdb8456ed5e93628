// The rules behind the claim, worlds and content dialogs: when a claim's dialog opens, closes and
// is announced; which job works on a world; when a change asks the dependency check; which
// history entry an undo rolls back; the dependency view's rows and filter over 20,000 mods.
import { test } from "node:test";
import assert from "node:assert/strict";
import type { ClaimSnapshot, ClaimState, HistoryView, JobSnapshot, ModDepsGraph, ModImpactReport } from "../src/ipc/bindings";
import { applyClaim, emptyClaims, mergeListed, relistedClaims, type ClaimsState } from "../src/stores/claimsLogic";
import { instanceBusy, playTime, worldJob } from "../src/stores/worldsLogic";
import { depRows, filterDepRows, impactAsks, needsImpactCheck, removalEntry } from "../src/stores/contentLogic";

// The test runs in node; its processor time, as node tells it.
declare const process: { cpuUsage(): { user: number; system: number } };
const cpuMs = () => {
  const used = process.cpuUsage();
  return (used.user + used.system) / 1000;
};

function claim(id: string, states: ClaimState["kind"][], closed = false): ClaimSnapshot {
  return {
    id, jobId: "j", title: id, titleText: null, watching: [], notice: null, noticeTexts: [], closed, movesClaimed: false,
    entries: states.map((kind, i) => ({
      state: (kind === "wrong" ? { kind, got: "other" } : { kind }) as ClaimState,
      file: { projectId: i, fileId: i, projectName: "p", displayName: "d", fileName: `f${i}.jar`, size: 1, required: true, kind: "mod", pageUrl: null, iconUrl: null },
    })),
  };
}

test("claims: a new incomplete claim opens, completion is announced once, closing removes it", () => {
  let s: ClaimsState = emptyClaims;
  let step = applyClaim(s, claim("a", ["waiting", "claimed"]));
  assert.equal(step.state.shown, "a");
  assert.equal(step.announce, null);
  // A second claim does not take the open dialog away.
  step = applyClaim(step.state, claim("b", ["waiting"]));
  assert.equal(step.state.shown, "a");
  step = applyClaim(step.state, claim("a", ["skipped", "claimed"]));
  assert.equal(step.announce?.id, "a");
  assert.equal(step.state.shown, null);
  // Complete again: not announced a second time.
  step = applyClaim(step.state, claim("a", ["claimed", "claimed"]));
  assert.equal(step.announce, null);
  // One that arrives complete is only remembered.
  step = applyClaim(step.state, claim("c", ["claimed"]));
  assert.equal(step.announce, null);
  assert.ok(step.state.completed.c);
  // Closed: gone, and its open dialog with it.
  s = { ...step.state, shown: "b" };
  step = applyClaim(s, claim("b", ["waiting"], true));
  assert.equal(step.state.shown, null);
  assert.ok(!("b" in step.state.claims));
  // The list at start does not override what an event set.
  const merged = mergeListed(step.state, [claim("a", ["waiting", "waiting"]), claim("d", ["waiting"])]);
  assert.equal(merged.claims.a.entries[0].state.kind, "claimed");
  assert.equal(merged.shown, "d");
});

test("claims listed again after a break: one it lacks goes with its open dialog, the listed ones are current", () => {
  let s: ClaimsState = applyClaim(emptyClaims, claim("old", ["waiting"])).state;
  s = applyClaim(s, claim("kept", ["waiting"])).state;
  assert.equal(s.shown, "old");
  const next = relistedClaims(s, [claim("kept", ["claimed"])]);
  assert.deepEqual(Object.keys(next.claims), ["kept"]);
  assert.equal(next.shown, null, "the dialog of a claim the launcher no longer has stays open");
  assert.equal(next.claims.kept.entries[0].state.kind, "claimed");
});

function job(over: Partial<JobSnapshot>): JobSnapshot {
  return { id: "j", key: "k", state: "running", startedAt: 0, ...over } as JobSnapshot;
}

test("worlds: the running job of a world, the busy instance, the play time", () => {
  const jobs = [
    job({ id: "old", key: "backup:inst:World", state: "running", startedAt: 1 }),
    job({ id: "new", key: "backup:inst:World", state: "paused", startedAt: 5 }),
    job({ id: "done", key: "backup:inst:World", state: "succeeded", startedAt: 9 }),
    job({ id: "other", key: "backup:inst:World 2", state: "running", startedAt: 9 }),
    // A world of an instance whose name begins like another's is not taken for it.
    job({ id: "prefix", key: "backup:inst2:World", state: "running", startedAt: 9 }),
  ];
  assert.equal(worldJob(jobs, "inst", "World")?.id, "new");
  assert.equal(worldJob(jobs, "inst", "Nether"), null);
  assert.equal(instanceBusy(jobs, "inst"), true);
  assert.equal(instanceBusy(jobs.filter((j) => !j.key.startsWith("backup:inst:")), "inst"), false);
  const cases: Array<[number | null, ReturnType<typeof playTime>]> = [
    [null, null], [59, null], [60, { hours: 0, minutes: 1 }], [3 * 3600 + 125, { hours: 3, minutes: 2 }],
  ];
  for (const [secs, want] of cases) assert.deepEqual(playTime(secs), want, String(secs));
});

test("content: the impact check is asked only when needed, and its answer only when it warns", () => {
  const graph: ModDepsGraph = {
    items: {
      "api.jar": { requiredBy: [{ fileName: "a.jar", title: "A", enabled: true }], requires: [], autoDependency: true },
      "lib.jar": { requiredBy: [{ fileName: "b.jar", title: "B", enabled: false }], requires: [], autoDependency: false },
      "lone.jar": { requiredBy: [], requires: [], autoDependency: false },
    },
    readingCut: null,
    linksCut: null,
    playUnchecked: null,
    playIdsCut: null,
  };
  const cases: Array<[ModDepsGraph | null, string, boolean]> = [
    [graph, "api.jar", true], [graph, "lib.jar", false], [graph, "lone.jar", false], [null, "lone.jar", true],
  ];
  for (const [g, file, want] of cases) assert.equal(needsImpactCheck(g, file), want, `${file} ${g ? "loaded" : "unloaded"}`);
  // A graph of a cut reading may lack who needs a mod: the check is asked first.
  assert.equal(needsImpactCheck({ ...graph, readingCut: true }, "lone.jar"), true);
  const orphansOnly: ModImpactReport = {
    dependentWarnings: [{ targetFile: "x", targetTitle: "X", dependents: [] }],
    orphans: [{ fileName: "o.jar", title: "O", version: null, size: 1, autoDependency: true, freedBy: ["x"] }],
    readingCut: null,
    linksCut: null,
  };
  assert.equal(impactAsks(orphansOnly, "disable"), false);
  assert.equal(impactAsks(orphansOnly, "remove"), true);
  // A cut reading is told even with nothing found.
  assert.equal(impactAsks({ dependentWarnings: [], orphans: [], readingCut: true, linksCut: null }, "disable"), true);
  assert.equal(impactAsks({ ...orphansOnly, orphans: [], dependentWarnings: [{ targetFile: "x", targetTitle: "X", dependents: [{ fileName: "a", title: "A", enabled: true }] }] }, "disable"), true);
});

test("content: the dependency view orders and filters every one of 20,000 mods", () => {
  const n = 20000;
  const name = (i: number) => `mod-${String(i).padStart(5, "0")}.jar`;
  const items: ModDepsGraph["items"] = {};
  // Filled from the end, so that the order is the view's own; the last mod needs the one before it.
  for (let i = n - 1; i >= 0; i--) items[name(i)] = { requiredBy: [], requires: [], autoDependency: i % 1000 === 0 };
  items[name(n - 1)]!.requires = [{ fileName: name(n - 2), title: "mod-19998", enabled: true }];
  items[name(n - 2)]!.requiredBy = [{ fileName: name(n - 1), title: "mod-19999", enabled: true }];
  // Processor time, not the clock's: the bound is the rules' own cost, whatever else the machine runs.
  const started = cpuMs();
  const rows = depRows({ items, readingCut: null, linksCut: null, playUnchecked: null, playIdsCut: null });
  // What something requires leads; the rest follow by file name, numbers in their order.
  assert.deepEqual(rows.slice(0, 3).map((r) => r.fileName), [name(n - 2), name(0), name(1)]);
  assert.equal(rows[n - 1].fileName, name(n - 1));
  assert.deepEqual(rows[0], { fileName: name(n - 2), requiredBy: 1, requires: 0, auto: false });
  const cases: Array<[string, string[]]> = [
    ["", rows.map((r) => r.fileName)],
    ["  MOD-1999  ", [name(n - 2), ...Array.from({ length: 9 }, (_, k) => name(19990 + k)).filter((f) => f !== name(n - 2)), name(n - 1)]],
    ["19999", [name(n - 1)]],
    ["mod-0000", Array.from({ length: 10 }, (_, k) => name(k))],
    ["absent", []],
  ];
  for (const [query, want] of cases) assert.deepEqual(filterDepRows(rows, query).map((r) => r.fileName), want, `query "${query}"`);
  const took = cpuMs() - started;
  assert.ok(took < 1500, `the view's rules took ${took} ms over ${n} mods`);
});

test("content: undo of a removal takes the entry that removal made, not the newest", () => {
  const h = (id: string, at: number, action: HistoryView["action"], rolledBack = false): HistoryView => ({ id, at, action, summary: "", count: 1, rolledBack, label: "" });
  const history = [h("update", 300, "update"), h("removal", 200, "remove"), h("earlier", 50, "remove"), h("undone", 150, "remove", true)];
  assert.equal(removalEntry(history, 100)?.id, "removal");
  assert.equal(removalEntry(history, 400), null);
});
