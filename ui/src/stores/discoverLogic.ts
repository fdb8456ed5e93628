// Rules of the discover page: one merged entry per project found on one or both platforms, the
// order pages of two platforms are shown in, and the little formats of an entry.
import type { ContentSource, ProjectHit, SearchSort } from "../ipc/bindings";
import { pairedTitle } from "../i18n/titles";

export interface PlatformSide {
  pageUrl: string | null;
  projectId: string;
  downloads: number;
  author: string;
  twinId: string | null;
}

export interface Entry {
  key: string;
  hit: ProjectHit;
  sources: ContentSource[];
  by: Partial<Record<ContentSource, PlatformSide>>;
}

const LOADER_WORDS = new Set(["fabric", "forge", "neoforge", "neo", "quilt", "and", "or"]);
const VERSION_WORD = /^\d+(\.\d+)*(\.x)?$/i;

function stripped(text: string): string {
  return text.replace(/[^\p{L}\p{N}]/gu, "").toLowerCase();
}

// A title without bracketed loader and version words, letters and digits only, lower-cased.
export function normalizeTitle(title: string): string {
  const without = title.replace(/\(([^)]*)\)|\[([^\]]*)\]|（([^）]*)）|【([^】]*)】/g, (whole, a, b, c, d) => {
    const inner: string = a ?? b ?? c ?? d ?? "";
    const words = inner.split(/[\s&+/,|-]+/).filter(Boolean);
    return words.length > 0 && words.every((w) => LOADER_WORDS.has(w.toLowerCase()) || VERSION_WORD.test(w)) ? " " : whole;
  });
  return stripped(without) || stripped(title);
}

export function normalizeAuthor(author: string): string {
  return stripped(author);
}

export function entryKey(hit: ProjectHit): string {
  return `${hit.source}:${hit.projectId}`;
}

export function displayTitle(hit: ProjectHit, language: string): string {
  return pairedTitle(hit, language);
}

function other(source: ContentSource): ContentSource {
  return source === "modrinth" ? "curseForge" : "modrinth";
}

function sideOf(hit: ProjectHit): PlatformSide {
  return { pageUrl: hit.pageUrl, projectId: hit.projectId, downloads: hit.downloads, author: hit.author, twinId: hit.twinId };
}

function compatible(entry: Entry, hit: ProjectHit): boolean {
  if (entry.by[hit.source]) return false;
  const mine = entry.by[other(hit.source)];
  if (!mine) return false;
  if (mine.twinId && mine.twinId !== hit.projectId) return false;
  if (hit.twinId && hit.twinId !== mine.projectId) return false;
  const author = normalizeAuthor(hit.author);
  return author !== "" && Object.values(entry.by).some((s) => s && normalizeAuthor(s.author) === author);
}

// Merges new hits into the list (which it changes in place and returns). A hit joins the entry
// named by its id or twin id, else one with the same normalised title and author that lacks its
// platform; joining sums the downloads and shows the preferred platform's hit.
export function mergeHits(list: Entry[], hits: ProjectHit[], preferred: ContentSource): Entry[] {
  for (const hit of hits) {
    if (list.some((e) => e.by[hit.source]?.projectId === hit.projectId)) continue;
    const byTwin = list.find((e) => !e.by[hit.source] && ((hit.twinId && e.by[other(hit.source)]?.projectId === hit.twinId) || e.by[other(hit.source)]?.twinId === hit.projectId));
    const title = normalizeTitle(hit.title);
    const target = byTwin ?? list.find((e) => normalizeTitle(e.hit.title) === title && compatible(e, hit));
    if (!target) {
      list.push({ key: entryKey(hit), hit, sources: [hit.source], by: { [hit.source]: sideOf(hit) } });
      continue;
    }
    target.sources.push(hit.source);
    target.by[hit.source] = sideOf(hit);
    const shown = hit.source === preferred ? hit : target.hit;
    const rest = shown === hit ? target.hit : hit;
    const downloads = Object.values(target.by).reduce((n, s) => n + (s?.downloads ?? 0), 0);
    target.hit = { ...shown, galleryUrl: shown.galleryUrl ?? rest.galleryUrl, titleZh: shown.titleZh ?? rest.titleZh, downloads };
  }
  return list;
}

// The order the hits of the platforms' pages are taken in: by update time for "updated", else
// interleaved by position (the first of each platform, then the second, and so on).
export function interleave(pages: ProjectHit[][], sort: SearchSort): ProjectHit[] {
  const out: ProjectHit[] = [];
  if (sort === "updated") {
    const at = pages.map(() => 0);
    const time = (h: ProjectHit) => {
      const v = h.updated ? Date.parse(h.updated) : NaN;
      return Number.isNaN(v) ? -Infinity : v;
    };
    for (;;) {
      let best = -1;
      for (let i = 0; i < pages.length; i++) {
        if (at[i] >= pages[i].length) continue;
        if (best < 0 || time(pages[i][at[i]]) > time(pages[best][at[best]])) best = i;
      }
      if (best < 0) return out;
      out.push(pages[best][at[best]++]);
    }
  }
  const longest = Math.max(0, ...pages.map((p) => p.length));
  for (let n = 0; n < longest; n++) for (const p of pages) if (n < p.length) out.push(p[n]);
  return out;
}

// Whole days, hours... since a date, for "updated 3 days ago".
export function timeSince(iso: string | null, now: number): { unit: "minute" | "hour" | "day" | "month" | "year"; count: number } | null {
  if (!iso) return null;
  const at = Date.parse(iso);
  if (Number.isNaN(at)) return null;
  const minutes = Math.max(0, (now - at) / 60000);
  if (minutes < 60) return { unit: "minute", count: Math.max(1, Math.round(minutes)) };
  const hours = minutes / 60;
  if (hours < 24) return { unit: "hour", count: Math.round(hours) };
  const days = hours / 24;
  if (days < 30) return { unit: "day", count: Math.round(days) };
  const months = days / 30.4;
  if (months < 12) return { unit: "month", count: Math.round(months) };
  return { unit: "year", count: Math.max(1, Math.round(days / 365)) };
}

const HIDDEN_TAGS = new Set(["babric", "bta-babric", "bukkit", "bungeecord", "canvas", "datapack", "fabric", "folia", "forge", "geyser", "iris",
  "java-agent", "legacy-fabric", "liteloader", "minecraft", "modloader", "neoforge", "nilloader", "optifine", "ornithe", "paper", "purpur",
  "quilt", "rift", "spigot", "sponge", "vanilla", "velocity", "waterfall", "offline-mode"]);

export function entryTags(hit: ProjectHit): string[] {
  return hit.displayCategories.filter((c) => hit.source !== "modrinth" || !HIDDEN_TAGS.has(c)).slice(0, 3);
}

// Only https addresses become links; anything else is shown as text.
export function safeLink(url: string | null | undefined): string | null {
  if (!url) return null;
  try {
    return new URL(url).protocol === "https:" ? url : null;
  } catch {
    return null;
  }
}

// --- Kinds, categories and which platforms a search asks.

export const DISCOVER_KINDS = ["modpack", "mod", "resourcePack", "map", "shader", "server", "favorites"] as const;
export type DiscoverKind = (typeof DISCOVER_KINDS)[number];
export const LOADER_FILTERS = ["neoforge", "fabric", "forge", "quilt"] as const;

// A category key with its Modrinth value and its CurseForge id; either may be missing.
export interface Category { key: string; modrinth: string | null; curseForge: number | null }
export interface CategoryGroup { group: string; categories: Category[] }

// "key id" on both platforms, "key" on Modrinth only, "key #id" on CurseForge only.
function group(name: string, both: string, modrinthOnly = "", curseForgeOnly = ""): CategoryGroup {
  const words = (s: string) => s.split(/\s+/).filter(Boolean);
  const categories: Category[] = [];
  const b = words(both);
  for (let i = 0; i < b.length; i += 2) categories.push({ key: b[i], modrinth: b[i], curseForge: Number(b[i + 1]) });
  for (const k of words(modrinthOnly)) categories.push({ key: k, modrinth: k, curseForge: null });
  const c = words(curseForgeOnly);
  for (let i = 0; i < c.length; i += 2) categories.push({ key: c[i], modrinth: null, curseForge: Number(c[i + 1]) });
  return { group: name, categories };
}

const CATEGORIES: Record<Exclude<DiscoverKind, "favorites">, CategoryGroup[]> = {
  mod: [group("type", "optimization 6814 technology 412 magic 419 adventure 422 worldgen 406 mobs 411 equipment 434 storage 420 food 436 decoration 424 transportation 414 utility 5191 library 421 management 435",
    "game-mechanics economy social minigame cursed", "map-info 423 redstone 4558 bug-fixes 6821 addons 426")],
  resourcePack: [
    group("style", "vanilla-like 403 realistic 400 modded 4465 fonts 5244", "simplistic themed tweaks gui audio models cursed", "animated 404 modern 401 medieval 402 steampunk 399"),
    group("resolution", "16x 393 32x 394 64x 395 128x 396 256x 397 512x+ 398", "8x- 48x"),
  ],
  shader: [
    group("style", "realistic 6553 vanilla-like 6555 fantasy 6554", "semi-realistic cartoon"),
    group("effect", "", "path-tracing pbr reflections shadows colored-lighting bloom atmosphere foliage"),
    group("performance", "", "potato low medium high"),
  ],
  modpack: [group("type", "technology 4472 magic 4473 adventure 4475 quests 4478 combat 4483 multiplayer 4484 lightweight 4481 kitchen-sink 4482 challenging 4479",
    "optimization", "skyblock 4736 exploration 4476 sci-fi 4474 vanilla-plus 5128 expert 9243 horror 7418 minigame 4477 map-based 4480")],
  map: [group("type", "", "", "adventure 248 survival 253 parkour 251 puzzle 252 game-map 250 creation 249 modded-world 4464")],
  server: [
    group("gameplay", "", "smp vanilla-like skyblock oneblock minigames bedwars factions towns rpg prison lifesteal anarchy parkour"),
    group("feature", "", "pokemon economy pvp pve dungeons custom-content roleplay"),
    group("rule", "", "crossplay whitelisted hardcore-mode"),
  ],
};

function knows(c: Category, platform: ContentSource): boolean {
  return platform === "modrinth" ? c.modrinth !== null : c.curseForge !== null;
}

export function findCategory(kind: DiscoverKind, key: string | null): Category | null {
  if (!key || kind === "favorites") return null;
  for (const g of CATEGORIES[kind]) for (const c of g.categories) if (c.key === key) return c;
  return null;
}

// The platforms a kind can be searched on: a map only on CurseForge, a server only on Modrinth.
export function fixedPlatform(kind: DiscoverKind): ContentSource | null {
  return kind === "map" ? "curseForge" : kind === "server" ? "modrinth" : null;
}

// The groups offered for the searched source: only the categories one of its platforms knows.
export function categoriesFor(kind: DiscoverKind, source: "all" | ContentSource): CategoryGroup[] {
  if (kind === "favorites") return [];
  const fixed = fixedPlatform(kind);
  const platforms: ContentSource[] = fixed ? [fixed] : source === "all" ? ["modrinth", "curseForge"] : [source];
  return CATEGORIES[kind]
    .map((g) => ({ group: g.group, categories: g.categories.filter((c) => platforms.some((p) => knows(c, p))) }))
    .filter((g) => g.categories.length > 0);
}

// The platforms one search asks, the preferred first with the source "all"; a category known to
// one platform only restricts the search to it.
export function searchPlatforms(kind: DiscoverKind, source: "all" | ContentSource, preferred: ContentSource, clientOnly: boolean, category: string | null): ContentSource[] {
  if (kind === "favorites") return [];
  const fixed = fixedPlatform(kind);
  const chosen: ContentSource[] = fixed ? [fixed]
    : clientOnly && kind === "mod" ? ["modrinth"]
      : source === "all" ? (preferred === "curseForge" ? ["curseForge", "modrinth"] : ["modrinth", "curseForge"]) : [source];
  const c = findCategory(kind, category);
  return c ? chosen.filter((p) => knows(c, p)) : chosen;
}

// The category as a platform's search takes it: the Modrinth name or the CurseForge id as text.
export function categoryValue(kind: DiscoverKind, key: string | null, platform: ContentSource): string | null {
  const c = findCategory(kind, key);
  if (!c) return null;
  return platform === "modrinth" ? c.modrinth : c.curseForge === null ? null : String(c.curseForge);
}

// Only modpacks and mods are filtered by loader.
export function usesLoader(kind: DiscoverKind): boolean {
  return kind === "modpack" || kind === "mod";
}

// The saved favourites shown for the source and the query (its normalised form inside the title).
export function filterFavorites<F extends { hit: ProjectHit }>(favorites: F[], source: "all" | ContentSource, query: string): F[] {
  const q = stripped(query);
  return favorites.filter((f) => (source === "all" || f.hit.source === source) && (q === "" || normalizeTitle(f.hit.title).includes(q)));
}

export type DiscoverView = "cards" | "list";

// The view the page opens in: the player's stored choice, else cards with rich effects and the list
// with lite ones ("auto" effects follow the low-end mark).
export function discoverViewFor(stored: string | null, effects: string | undefined, lowEnd: boolean | null): DiscoverView {
  if (stored === "cards" || stored === "list") return stored;
  const level = !effects || effects === "auto" ? (lowEnd ? "lite" : "rich") : effects;
  return level === "lite" ? "list" : "cards";
}

// The platform's loader name from an instance's loader as listed ("Fabric 0.15.0", "Legacy Fabric
// 0.14.0"): the words before the version, lower-cased and joined by "-".
export function loaderIdOf(listed: string | null | undefined): string | null {
  const words = (listed ?? "").trim().split(/\s+/).filter(Boolean);
  if (words.length > 1 && /^\d/.test(words[words.length - 1])) words.pop();
  return words.length ? words.join("-").toLowerCase() : null;
}
