// Rules of the discover page: one merged entry per project found on one or both platforms, the
// order pages of two platforms are shown in, and the little formats of an entry.
import type { ContentSource, ProjectHit, SearchSort } from "../ipc/bindings";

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

export function displayTitle(hit: ProjectHit): string {
  return hit.titleZh ? `${hit.titleZh}（${hit.title}）` : hit.title;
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
