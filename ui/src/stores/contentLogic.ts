// Rules of the content dialogs: when a change needs the dependency check first, what the check's
// answer asks of the player, the dependency view's rows and its filter, and how a list of changes
// reads as counts.
import type { ModDepsGraph, ModImpactReport, OfferChange, TimelineEntry } from "../ipc/bindings";
import { collator } from "./contentTabLogic";

// Disabling or removing a mod asks the impact check first when an enabled mod requires it, or
// when the reverse dependencies are not known yet (or only in part: the reading was cut).
export function needsImpactCheck(graph: ModDepsGraph | null, fileName: string): boolean {
  if (!graph || graph.readingCut) return true;
  const info = graph.items[fileName];
  return !!info && info.requiredBy.some((d) => d.enabled);
}

// An answer with dependent warnings or orphans is put to the player before the change goes on;
// a disable asks only about the dependents. An answer from a cut reading is always put, to say so.
export function impactAsks(report: ModImpactReport, action: "disable" | "remove"): boolean {
  if (report.readingCut || report.dependentWarnings.some((w) => w.dependents.length > 0)) return true;
  return action === "remove" && report.orphans.length > 0;
}

export interface DepRow {
  fileName: string;
  requiredBy: number;
  requires: number;
  auto: boolean;
}

// The mods of the graph, those something requires first, then by file name.
export function depRows(graph: ModDepsGraph): DepRow[] {
  return Object.entries(graph.items)
    .flatMap(([fileName, info]) => (info ? [{ fileName, requiredBy: info.requiredBy.length, requires: info.requires.length, auto: info.autoDependency }] : []))
    .sort((a, b) => Number(b.requiredBy > 0) - Number(a.requiredBy > 0) || collator.compare(a.fileName, b.fileName));
}

// The dependency view's filter: the rows whose file name holds the trimmed query, case ignored,
// in their order; every row for an empty query.
export function filterDepRows(rows: DepRow[], query: string): DepRow[] {
  const q = query.trim().toLowerCase();
  return q ? rows.filter((r) => r.fileName.toLowerCase().includes(q)) : rows;
}

export type ChangeCounts = Partial<Record<OfferChange["change"], number>>;

export function countChanges(changes: OfferChange[]): ChangeCounts {
  const out: ChangeCounts = {};
  for (const c of changes) out[c.change] = (out[c.change] ?? 0) + 1;
  return out;
}

// Timeline nodes that can be returned to: restorable snapshots that differ from now.
export function canRestoreNode(entry: TimelineEntry): boolean {
  return entry.kind === "snapshot" && entry.restorable && !entry.isCurrent && !entry.sameAsCurrent;
}

// The history entry a removal made: the oldest removal not rolled back recorded since it started
// (the newest entry may be another change, such as an update job that ended meanwhile).
export function removalEntry<T extends { at: number; action: string; rolledBack: boolean }>(history: T[], startedAt: number): T | null {
  let found: T | null = null;
  for (const h of history) {
    if (h.action !== "remove" || h.rolledBack || h.at < startedAt) continue;
    if (!found || h.at < found.at) found = h;
  }
  return found;
}
