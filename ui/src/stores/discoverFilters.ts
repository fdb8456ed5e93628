// Rules of the discover page's filters: the filter record read from the address (a value that does
// not fit the kind, source or target falls back to its default), how many differ from the defaults
// and the reset, when a target instance fixes the game version and loader, and which results the
// target already has.
import type { ContentItem, ContentSource, LoaderKind, SearchSort, ServerEntryView } from "../ipc/bindings";
import { findCategory, LOADER_FILTERS, normalizeTitle, usesLoader, type DiscoverKind, type Entry } from "./discoverLogic";

export const SORTS = ["relevance", "downloads", "updated", "newest"] as const;

export interface DiscoverFilter {
  sort: SearchSort;
  category: string | null;
  hideInstalled: boolean;
  gameVersion: string | null;
  loader: LoaderKind | null;
  clientOnly: boolean;
}

// The address keys of the filter record; a reset removes exactly these.
export const FILTER_KEYS = ["sort", "cat", "hide", "gv", "loader", "client"] as const;

const DEFAULTS: DiscoverFilter = { sort: "relevance", category: null, hideInstalled: false, gameVersion: null, loader: null, clientOnly: false };

// The kinds whose search takes the target instance (its version and loader apply unless unlocked).
const TARGETED: readonly DiscoverKind[] = ["mod", "shader", "resourcePack", "map"];
// The kinds that can hide what the target instance has: its content and its servers.
const HIDEABLE: readonly DiscoverKind[] = ["mod", "shader", "resourcePack", "server"];
// A game version as the catalogue names them ("1.20.1", "24w14a", "1.21-pre1").
const GAME_VERSION = /^[0-9A-Za-z][0-9A-Za-z._+-]{0,31}$/;

export function showsGameVersion(kind: DiscoverKind): boolean {
  return kind !== "server" && kind !== "favorites";
}

export function hidesInstalled(kind: DiscoverKind): boolean {
  return HIDEABLE.includes(kind);
}

// Client-only mods are a Modrinth mark of mods.
export function offersClientOnly(kind: DiscoverKind, source: "all" | ContentSource): boolean {
  return kind === "mod" && source !== "curseForge";
}

// With a target instance and not unlocked, the search passes the instance instead of the filter's
// game version and loader.
export function targetLocks(kind: DiscoverKind, hasTarget: boolean, unlocked: boolean): boolean {
  return hasTarget && !unlocked && TARGETED.includes(kind);
}

export function readFilter(params: URLSearchParams, kind: DiscoverKind, source: "all" | ContentSource, hasTarget: boolean): DiscoverFilter {
  if (kind === "favorites") return { ...DEFAULTS };
  const sort = params.get("sort") ?? "";
  const loader = params.get("loader") ?? "";
  const gv = params.get("gv") ?? "";
  return {
    sort: (SORTS as readonly string[]).includes(sort) ? (sort as SearchSort) : "relevance",
    category: findCategory(kind, params.get("cat"))?.key ?? null,
    hideInstalled: params.get("hide") === "1" && hasTarget && hidesInstalled(kind),
    gameVersion: showsGameVersion(kind) && GAME_VERSION.test(gv) ? gv : null,
    loader: usesLoader(kind) && (LOADER_FILTERS as readonly string[]).includes(loader) ? (loader as LoaderKind) : null,
    clientOnly: params.get("client") === "1" && offersClientOnly(kind, source),
  };
}

// How many fields of the record differ from their defaults (the count on the filter button).
export function activeFilters(f: DiscoverFilter): number {
  return (Object.keys(DEFAULTS) as (keyof DiscoverFilter)[]).filter((k) => f[k] !== DEFAULTS[k]).length;
}

export function resetFilters(params: URLSearchParams): URLSearchParams {
  const p = new URLSearchParams(params);
  for (const k of FILTER_KEYS) p.delete(k);
  return p;
}

// An installed item is the result when its platform id or twin id is one of the entry's, or, for
// an item no platform knows, when the normalised titles are equal.
export function isInstalled(entry: Entry, items: ContentItem[]): boolean {
  const title = normalizeTitle(entry.hit.title);
  return items.some((item) => {
    if (item.source === "modrinth" || item.source === "curseForge") {
      const other: ContentSource = item.source === "modrinth" ? "curseForge" : "modrinth";
      // The entry's own id on the item's platform, the twin its other platform's hit names, or the
      // twin the item names on the other platform.
      const mine = entry.by[item.source];
      const theirs = entry.by[other];
      if (item.projectId && (mine?.projectId === item.projectId || theirs?.twinId === item.projectId)) return true;
      return !!item.twinId && theirs?.projectId === item.twinId;
    }
    return normalizeTitle(item.title) === title;
  });
}

function address(text: string): string {
  return text.trim().toLowerCase();
}

// A server already in the instance's list (addresses compared trimmed and lower-cased).
export function isJoined(entry: Entry, servers: ServerEntryView[]): boolean {
  const a = entry.hit.server?.address;
  return !!a && servers.some((s) => address(s.address) === address(a));
}

// The entries left visible: those the target has are hidden unless `kept` (an install started
// here stays in view).
export function hideOwned(entries: Entry[], owned: (e: Entry) => boolean, kept: (e: Entry) => boolean): { shown: Entry[]; hidden: number } {
  const shown = entries.filter((e) => kept(e) || !owned(e));
  return { shown, hidden: entries.length - shown.length };
}

// While some are hidden, more pages load by themselves until this many show, at most so often.
export const HIDE_FILL = 12;
export const HIDE_MAX_LOADS = 5;

export function wantsFill(shown: number, hidden: number, more: boolean, loadsSoFar: number): boolean {
  return hidden > 0 && more && shown < HIDE_FILL && loadsSoFar < HIDE_MAX_LOADS;
}
