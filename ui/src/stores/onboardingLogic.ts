// Rules of the first-run guide that do not need the launcher: the steps and when the guide may
// leave "find", what the find step shows, the player's selection of folders to mount and
// instances to import, carrying that selection out one item at a time with retries of only the
// failed items, when an import job counts as done, and where the welcome screen leads.
import type { FolderFound, ForeignView, JobSnapshot, LinkedRootView, RecentWorld } from "../ipc/bindings";

export const STEPS = ["language", "account", "find", "look", "ready", "welcome"] as const;
export type Step = (typeof STEPS)[number];

// The step the guide shows after asking for `to`, and the furthest step reached since. The guide
// cannot move away from "find" while that step is blocked.
export function moveStep(from: Step, to: Step, reached: Step, findBlocked: boolean): { step: Step; reached: Step } {
  if (from === "find" && to !== "find" && findBlocked) return { step: from, reached };
  const furthest = STEPS.indexOf(to) > STEPS.indexOf(reached) ? to : reached;
  return { step: to, reached: furthest };
}

export interface FindLists {
  // Folders mounted already (those gone from the disk left out).
  mounted: LinkedRootView[];
  // Game folders of other launchers found on the computer or picked, not mounted yet.
  found: LinkedRootView[];
  // Other launchers' instances that can be imported.
  foreign: ForeignView[];
}

export const emptyLists: FindLists = { mounted: [], found: [], foreign: [] };

// The three answers as the find step shows them (a failed list comes in as empty).
export function findLists(mounted: LinkedRootView[], found: LinkedRootView[], foreign: ForeignView[]): FindLists {
  const present = mounted.filter((r) => !r.missing);
  const ids = new Set(present.map((r) => r.id));
  return { mounted: present, found: found.filter((r) => !ids.has(r.id)), foreign };
}

export type ItemKind = "root" | "foreign";
export interface Item {
  kind: ItemKind;
  id: string;
}
export const itemKey = (item: Item): string => `${item.kind}:${item.id}`;

export interface Selection {
  // Found folders the player chose not to mount (every other found folder is mounted).
  excluded: string[];
  // Other launchers' instances chosen for import.
  imports: string[];
  // The outcome of every item tried, by item key: its error, or null when it was done.
  outcomes: Record<string, string | null>;
  // The keys of the failed items that wait for a retry.
  retry: string[];
}

export const emptySelection: Selection = { excluded: [], imports: [], outcomes: {}, retry: [] };

// New instances in the list start selected when they can be imported.
export function selectSupported(sel: Selection, added: ForeignView[]): Selection {
  const imports = [...sel.imports];
  for (const f of added) if (f.supported && !imports.includes(f.id)) imports.push(f.id);
  return { ...sel, imports };
}

// A failed item the player leaves out no longer waits for a retry.
const leaveOut = (sel: Selection, key: string): string[] => sel.retry.filter((k) => k !== key);

export function toggleRoot(sel: Selection, id: string, mount: boolean): Selection {
  const excluded = sel.excluded.filter((x) => x !== id);
  if (mount) return { ...sel, excluded };
  return { ...sel, excluded: [...excluded, id], retry: leaveOut(sel, itemKey({ kind: "root", id })) };
}

// An instance whose loader cannot be installed stays unselected.
export function toggleImport(sel: Selection, instance: ForeignView, on: boolean): Selection {
  const imports = sel.imports.filter((x) => x !== instance.id);
  if (on && instance.supported) return { ...sel, imports: [...imports, instance.id] };
  return { ...sel, imports, retry: leaveOut(sel, itemKey({ kind: "foreign", id: instance.id })) };
}

// A folder picked from the find step joins the lists. `already` when it is mounted or listed.
export function addPicked(lists: FindLists, sel: Selection, picked: FolderFound): { lists: FindLists; sel: Selection; already: boolean } {
  if (picked.kind === "gameRoot") {
    const root = picked.root;
    const known = picked.linked === true || [...lists.mounted, ...lists.found].some((r) => r.id === root.id);
    if (known) return { lists, sel, already: true };
    return { lists: { ...lists, found: [...lists.found, root] }, sel, already: false };
  }
  const listed = new Set(lists.foreign.map((f) => f.id));
  const added = picked.instances.filter((f) => !listed.has(f.id));
  return { lists: { ...lists, foreign: [...lists.foreign, ...added] }, sel: selectSupported(sel, added), already: false };
}

// The items to carry out, in order: the found folders not excluded, then the chosen instances
// that can be imported. Items already done are skipped; a retry takes only the failed ones.
export function plannedItems(lists: FindLists, sel: Selection, retrying: boolean): Item[] {
  const all: Item[] = [
    ...lists.found.filter((r) => !sel.excluded.includes(r.id)).map((r) => ({ kind: "root" as const, id: r.id })),
    ...lists.foreign.filter((f) => f.supported && sel.imports.includes(f.id)).map((f) => ({ kind: "foreign" as const, id: f.id })),
  ];
  if (retrying) return all.filter((i) => sel.retry.includes(itemKey(i)));
  return all.filter((i) => sel.outcomes[itemKey(i)] !== null);
}

export function withOutcome(sel: Selection, item: Item, error: string | null): Selection {
  const key = itemKey(item);
  const retry = sel.retry.filter((k) => k !== key);
  return { ...sel, outcomes: { ...sel.outcomes, [key]: error }, retry: error === null ? retry : [...retry, key] };
}

// The find step stays blocked while failed items wait for a retry.
export const findBlocked = (sel: Selection): boolean => sel.retry.length > 0;

export type JobVerdict = { done: false } | { done: true; error: string | null };

// An import job is done when it is no longer running or names its instance (the files are copied;
// the game's install may go on). It succeeded when it names an instance or succeeded; else its
// error (worded by `errorOf`), or `stopped` when it has none, is the item's error. An unknown job
// is not done yet.
export function importVerdict(
  job: JobSnapshot | undefined, stopped: string, errorOf: (job: JobSnapshot) => string | null = (j) => j.error,
): JobVerdict {
  if (!job) return { done: false };
  if (job.instanceId || job.state === "succeeded") return { done: true, error: null };
  if (job.state === "running" || job.state === "paused") return { done: false };
  return { done: true, error: errorOf(job) || stopped };
}

export interface CarryEffects {
  mount(id: string): Promise<void>;
  // Starts an import and answers its job id.
  startImport(id: string): Promise<string>;
  awaitJob(jobId: string): Promise<JobVerdict & { done: true }>;
  // A failed command: its report, and the text the item shows.
  failed(item: Item, e: unknown): string;
  // Each new state of the selection as the items finish.
  progress(sel: Selection): void;
}

// Carries the selection out one item after the other; answers the selection with every outcome.
export async function carryOut(lists: FindLists, sel: Selection, retrying: boolean, fx: CarryEffects): Promise<Selection> {
  let current = sel;
  for (const item of plannedItems(lists, sel, retrying)) {
    let error: string | null;
    try {
      if (item.kind === "root") {
        await fx.mount(item.id);
        error = null;
      } else {
        const verdict = await fx.awaitJob(await fx.startImport(item.id));
        error = verdict.error;
      }
    } catch (e) {
      error = fx.failed(item, e);
    }
    current = withOutcome(current, item, error);
    fx.progress(current);
  }
  return current;
}

export type Ending = "continue" | "new" | "discover" | "library" | null;
export interface EndingAction {
  path: string;
  start: { instanceId: string; world: string | null } | null;
}

// Where the welcome screen leads. Continue starts the recent world's instance when an account is
// there, entering the world itself only when that world is marked for quick play.
export function endingAction(ending: Ending, recent: RecentWorld | null, hasAccount: boolean): EndingAction {
  switch (ending) {
    case "continue":
      return {
        path: "/",
        start: recent && hasAccount ? { instanceId: recent.instanceId, world: recent.quickPlay ? recent.world.folder : null } : null,
      };
    case "new":
      return { path: "/instances?new=1", start: null };
    case "discover":
      return { path: "/discover?kind=modpack", start: null };
    case "library":
      return { path: "/instances", start: null };
    default:
      return { path: "/", start: null };
  }
}

// The first word of a listed loader ("NeoForge 21.1.77" gives "NeoForge").
export const loaderName = (loader: string | null): string => (loader ?? "").trim().split(/\s+/)[0] ?? "";
