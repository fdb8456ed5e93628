// The first-run guide's rules: its steps, the find step's lists and selection, carrying the
// selection out one item at a time with retries of only the failed items, the import job's
// verdict, the welcome screen's endings; and which folder dialog a recognised folder opens.
import { test } from "node:test";
import assert from "node:assert/strict";
import type { FolderFound, ForeignView, JobSnapshot, LinkedRootView, RecentWorld } from "../src/ipc/bindings";
import {
  addPicked, carryOut, emptySelection, endingAction, findBlocked, findLists, importVerdict, loaderName, moveStep,
  plannedItems, selectSupported, toggleImport, toggleRoot, withOutcome, type CarryEffects, type Item, type Selection,
} from "../src/stores/onboardingLogic";
import { folderDialogFor, importable } from "../src/stores/foldersLogic";

const root = (id: string, over: Partial<LinkedRootView> = {}): LinkedRootView =>
  ({ id, path: `/home/p/${id}/.minecraft`, name: id, launcher: "pcl", versions: 1, missing: false, hidden: 0, movedTo: null, ...over });
const foreign = (id: string, over: Partial<ForeignView> = {}): ForeignView =>
  ({ id, launcher: "prism", name: id, gameVersion: "1.20.1", loader: null, supported: true, ...over });
const job = (over: Partial<JobSnapshot>): JobSnapshot => ({ id: "j", state: "running", instanceId: null, error: null, ...over }) as JobSnapshot;

test("guide: the find step cannot be left while it is blocked; the furthest step is kept", () => {
  assert.deepEqual(moveStep("account", "find", "account", false), { step: "find", reached: "find" });
  assert.deepEqual(moveStep("find", "look", "find", true), { step: "find", reached: "find" });
  assert.deepEqual(moveStep("find", "account", "find", true), { step: "find", reached: "find" });
  assert.deepEqual(moveStep("find", "look", "find", false), { step: "look", reached: "look" });
  // Going back keeps the furthest step; a blocked mark elsewhere does not hold the guide.
  assert.deepEqual(moveStep("ready", "language", "ready", true), { step: "language", reached: "ready" });
});

test("guide: the lists leave out missing mounts and found folders already mounted", () => {
  const lists = findLists([root("a"), root("gone", { missing: true })], [root("a"), root("b")], [foreign("x")]);
  assert.deepEqual(lists.mounted.map((r) => r.id), ["a"]);
  assert.deepEqual(lists.found.map((r) => r.id), ["b"]);
});

test("guide: selection of folders and instances; unsupported instances cannot be chosen", () => {
  const old = foreign("old", { loader: "Forge 1.2.5", gameVersion: "1.2.5", supported: false });
  let sel = selectSupported(emptySelection, [foreign("x"), old]);
  assert.deepEqual(sel.imports, ["x"]);
  sel = toggleImport(sel, old, true);
  assert.deepEqual(sel.imports, ["x"]);
  sel = toggleImport(sel, foreign("x"), false);
  assert.deepEqual(sel.imports, []);
  sel = toggleRoot(toggleRoot(sel, "b", false), "c", false);
  sel = toggleRoot(sel, "b", true);
  assert.deepEqual(sel.excluded, ["c"]);
  const lists = findLists([], [root("b"), root("c")], [foreign("x"), old]);
  sel = toggleImport(sel, foreign("x"), true);
  assert.deepEqual(plannedItems(lists, sel, false), [{ kind: "root", id: "b" }, { kind: "foreign", id: "x" }]);
  assert.equal(loaderName("NeoForge 21.1.77"), "NeoForge");
  assert.equal(loaderName(null), "");
});

test("guide: picked folders join the lists, known ones are announced", () => {
  const lists = findLists([root("a")], [root("b")], [foreign("x")]);
  const cases: Array<[string, Parameters<typeof addPicked>[2], boolean]> = [
    ["mounted", { kind: "gameRoot", root: root("a"), linked: true }, true],
    ["found", { kind: "gameRoot", root: root("b"), linked: false }, true],
    ["new", { kind: "gameRoot", root: root("n"), linked: false }, false],
  ];
  for (const [name, picked, already] of cases) {
    const r = addPicked(lists, emptySelection, picked);
    assert.equal(r.already, already, name);
    assert.equal(r.lists.found.length, already ? 1 : 2, name);
  }
  const r = addPicked(lists, emptySelection, {
    kind: "foreign",
    instances: [foreign("x"), foreign("y"), foreign("z", { supported: false })],
  });
  assert.deepEqual(r.lists.foreign.map((f) => f.id), ["x", "y", "z"]);
  assert.deepEqual(r.sel.imports, ["y"]);
});

// Effects that log every call and fail the items named in `failing` (a thrown mount, or an
// import job that ends failed).
function effects(failing: Set<string>) {
  const calls: string[] = [];
  const seen: Selection[] = [];
  const fx: CarryEffects = {
    async mount(id) {
      calls.push(`mount ${id}`);
      if (failing.has(id)) throw new Error(`mount ${id} failed`);
    },
    async startImport(id) {
      calls.push(`import ${id}`);
      return `job-${id}`;
    },
    async awaitJob(jobId) {
      calls.push(`await ${jobId}`);
      const id = jobId.slice(4);
      return failing.has(id) ? { done: true, error: `${id} copy failed` } : { done: true, error: null };
    },
    failed: (item: Item, e: unknown) => `${item.kind}: ${(e as Error).message}`,
    progress: (sel) => seen.push(sel),
  };
  return { fx, calls, seen };
}

test("guide: carried out one item at a time; a retry takes only the failed items", async () => {
  const lists = findLists([], [root("b"), root("c")], [foreign("x"), foreign("y"), foreign("old", { supported: false })]);
  let sel = selectSupported(emptySelection, lists.foreign);
  const failing = new Set(["c", "y"]);
  const first = effects(failing);
  sel = await carryOut(lists, sel, false, first.fx);
  assert.deepEqual(first.calls, ["mount b", "mount c", "import x", "await job-x", "import y", "await job-y"]);
  assert.equal(first.seen.length, 4);
  assert.deepEqual(sel.retry, ["root:c", "foreign:y"]);
  assert.equal(sel.outcomes["root:c"], "root: mount c failed");
  assert.equal(sel.outcomes["foreign:y"], "y copy failed");
  assert.equal(findBlocked(sel), true);

  // The retry takes c and y only; y fails again and keeps the step blocked.
  failing.delete("c");
  const second = effects(failing);
  sel = await carryOut(lists, sel, true, second.fx);
  assert.deepEqual(second.calls, ["mount c", "import y", "await job-y"]);
  assert.deepEqual(sel.retry, ["foreign:y"]);
  assert.equal(findBlocked(sel), true);

  failing.clear();
  const third = effects(failing);
  sel = await carryOut(lists, sel, true, third.fx);
  assert.deepEqual(third.calls, ["import y", "await job-y"]);
  assert.equal(findBlocked(sel), false);
  // A failed item the player leaves out no longer blocks the step.
  const given = toggleRoot(withOutcome(sel, { kind: "root", id: "b" }, "gone"), "b", false);
  assert.equal(findBlocked(given), false);
  // Going on again tries nothing: every item is done.
  const fourth = effects(failing);
  await carryOut(lists, sel, false, fourth.fx);
  assert.deepEqual(fourth.calls, []);
});

test("guide: when an import job counts as done, and how it ended", () => {
  const cases: Array<[string, JobSnapshot | undefined, ReturnType<typeof importVerdict>]> = [
    ["unknown", undefined, { done: false }],
    ["copying", job({}), { done: false }],
    ["paused", job({ state: "paused" }), { done: false }],
    ["copied, game still installing", job({ instanceId: "Pack" }), { done: true, error: null }],
    ["copied, install failed", job({ state: "failed", instanceId: "Pack", error: "no java" }), { done: true, error: null }],
    ["succeeded", job({ state: "succeeded" }), { done: true, error: null }],
    ["copy failed", job({ state: "failed", error: "disk full" }), { done: true, error: "disk full" }],
    ["cancelled", job({ state: "cancelled" }), { done: true, error: "stopped" }],
    ["interrupted", job({ state: "interrupted", error: "" }), { done: true, error: "stopped" }],
  ];
  for (const [name, j, want] of cases) assert.deepEqual(importVerdict(j, "stopped"), want, name);
  // The item shows the error in the interface's wording.
  assert.deepEqual(importVerdict(job({ state: "failed", error: "磁盘满了" }), "stopped", () => "disk full"), { done: true, error: "disk full" });
});

test("guide: the welcome screen's endings", () => {
  const recent = (quickPlay: boolean) => ({ instanceId: "Pack", quickPlay, world: { folder: "World" } }) as RecentWorld;
  const cases: Array<[string, Parameters<typeof endingAction>, ReturnType<typeof endingAction>]> = [
    ["continue into the world", ["continue", recent(true), true], { path: "/", start: { instanceId: "Pack", world: "World" } }],
    ["continue, instance only", ["continue", recent(false), true], { path: "/", start: { instanceId: "Pack", world: null } }],
    ["continue without an account", ["continue", recent(true), false], { path: "/", start: null }],
    ["continue without a world", ["continue", null, true], { path: "/", start: null }],
    ["new", ["new", null, true], { path: "/instances?new=1", start: null }],
    ["discover", ["discover", null, true], { path: "/discover?kind=modpack", start: null }],
    ["library", ["library", recent(true), true], { path: "/instances", start: null }],
    ["no choice", [null, recent(true), true], { path: "/", start: null }],
  ];
  for (const [name, args, want] of cases) assert.deepEqual(endingAction(...args), want, name);
});

test("folder dialogs: what a recognised folder opens", () => {
  const cases: Array<[string, Parameters<typeof folderDialogFor>[0], string | null]> = [
    ["instances", { kind: "foreign", instances: [foreign("x")] }, "import"],
    ["mounted", { kind: "gameRoot", root: root("a"), linked: true }, "already"],
    ["mounted with hidden versions", { kind: "gameRoot", root: root("a", { hidden: 2 }), linked: true }, "mount"],
    ["new game folder", { kind: "gameRoot", root: root("a"), linked: false }, "mount"],
    ["nothing", { kind: "gameRoot", root: null, linked: null } as unknown as FolderFound, null],
  ];
  for (const [name, found, kind] of cases) assert.equal(folderDialogFor(found)?.kind ?? null, kind, name);
  assert.deepEqual(importable([foreign("x"), foreign("z", { supported: false })]), ["x"]);
});
