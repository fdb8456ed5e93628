// Rules of the instance's content tab: which items a query and the filters keep, the orders of
// the list, range selection with Shift, the updates that may show, and the mods nothing needs.
import type { ContentItem, ModDepsGraph, UpdateCheckResult, UpdateInfo } from "../ipc/bindings";

export const CONTENT_KINDS = ["mod", "shader", "resourcePack"] as const;
export type TabKind = (typeof CONTENT_KINDS)[number];
export const ORIGINS = ["modrinth", "curseForge", "file", "unknown"] as const;
export type Origin = (typeof ORIGINS)[number];
export const STATE_FILTERS = ["all", "enabled", "disabled", "updates", "orphans"] as const;
export type StateFilter = (typeof STATE_FILTERS)[number];
export const CONTENT_SORTS = ["name", "nameDesc", "fileName", "modified"] as const;
export type ContentSort = (typeof CONTENT_SORTS)[number];

export const collator = new Intl.Collator("zh-CN", { numeric: true, sensitivity: "base" });

export function readSort(raw: string | null): ContentSort {
  return (CONTENT_SORTS as readonly string[]).includes(raw ?? "") ? (raw as ContentSort) : "name";
}

export function originOf(item: ContentItem): Origin {
  return item.source ?? "unknown";
}

// The origins present in the list, in their fixed order.
export function presentOrigins(items: ContentItem[]): Origin[] {
  const seen = new Set(items.map(originOf));
  return ORIGINS.filter((o) => seen.has(o));
}

function byName(a: ContentItem, b: ContentItem): number {
  return collator.compare(a.title, b.title) || collator.compare(a.fileName, b.fileName);
}

export function sortItems(items: ContentItem[], sort: ContentSort): ContentItem[] {
  const out = [...items];
  switch (sort) {
    case "name":
      return out.sort(byName);
    case "nameDesc":
      return out.sort((a, b) => byName(b, a));
    case "fileName":
      return out.sort((a, b) => collator.compare(a.fileName, b.fileName));
    case "modified":
      return out.sort((a, b) => {
        const ta = a.modified ?? null;
        const tb = b.modified ?? null;
        if (ta !== tb) {
          if (ta === null) return 1;
          if (tb === null) return -1;
          return tb - ta;
        }
        return byName(a, b);
      });
  }
}

export function matchesQuery(item: ContentItem, query: string): boolean {
  const q = query.trim().toLowerCase();
  if (!q) return true;
  return [item.title, item.titleZh, item.fileName, item.author].some((f) => !!f && f.toLowerCase().includes(q));
}

// Mods installed automatically as a dependency that no installed mod requires any more.
export function orphanFiles(graph: ModDepsGraph | null): Set<string> {
  const out = new Set<string>();
  if (!graph) return out;
  for (const [file, info] of Object.entries(graph.items)) {
    if (info && info.autoDependency && info.requiredBy.length === 0) out.add(file);
  }
  return out;
}

// The updates that may show: those of the check, never for a locked item.
export function updateMap(result: UpdateCheckResult | null, items: ContentItem[]): Map<string, UpdateInfo> {
  const out = new Map<string, UpdateInfo>();
  if (!result) return out;
  const locked = new Set(items.filter((i) => i.locked).map((i) => i.fileName));
  for (const u of result.updates) if (!locked.has(u.fileName)) out.set(u.fileName, u);
  return out;
}

export interface ContentFilter {
  query: string;
  origin: Origin | "all";
  state: StateFilter;
}

export function filterItems(items: ContentItem[], f: ContentFilter, updates: Map<string, UpdateInfo>, orphans: Set<string>): ContentItem[] {
  return items.filter((i) => {
    if (!matchesQuery(i, f.query)) return false;
    if (f.origin !== "all" && originOf(i) !== f.origin) return false;
    switch (f.state) {
      case "enabled":
        return i.enabled;
      case "disabled":
        return !i.enabled;
      case "updates":
        return updates.has(i.fileName);
      case "orphans":
        return orphans.has(i.fileName);
      default:
        return true;
    }
  });
}

// A click toggles one item; with Shift every item between the last clicked and this one (in the
// shown order) takes this one's new state.
export function clickSelection(shown: string[], selected: Set<string>, last: string | null, clicked: string, shift: boolean): Set<string> {
  const next = new Set(selected);
  const on = !selected.has(clicked);
  const from = last === null ? -1 : shown.indexOf(last);
  const to = shown.indexOf(clicked);
  if (shift && from >= 0 && to >= 0) {
    const [a, b] = from <= to ? [from, to] : [to, from];
    for (let i = a; i <= b; i++) {
      if (on) next.add(shown[i]);
      else next.delete(shown[i]);
    }
  } else if (on) next.add(clicked);
  else next.delete(clicked);
  return next;
}

// The select-all box: every shown item selected, or, when all of them already are, none of them;
// what is selected but not shown stays as it is.
export function selectShown(shown: string[], selected: Set<string>): Set<string> {
  const next = new Set(selected);
  const all = shown.length > 0 && shown.every((f) => selected.has(f));
  for (const f of shown) {
    if (all) next.delete(f);
    else next.add(f);
  }
  return next;
}

// Enabling one shader turns every other shader off on the page at once.
export function applyEnabled(items: ContentItem[], kind: TabKind, fileName: string, enabled: boolean): ContentItem[] {
  return items.map((i) => {
    if (i.fileName === fileName) return { ...i, enabled };
    if (kind === "shader" && enabled && i.enabled) return { ...i, enabled: false };
    return i;
  });
}
