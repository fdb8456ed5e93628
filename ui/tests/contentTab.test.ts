// The rules of the content tab and the discover page: range selection, the updates a locked item
// never shows, the orders, the filters, and merging the hits of two platforms into one entry.
import { test } from "node:test";
import assert from "node:assert/strict";
import type { ContentItem, JobSnapshot, PackVersion, ProjectHit, UpdateCheckResult, UpdateInfo } from "../src/ipc/bindings";
import { applyEnabled, clickSelection, filterItems, readSort, selectShown, sortItems, updateMap } from "../src/stores/contentTabLogic";
import { rowWindow } from "../src/components/virtual/virtualRows";
import { cardJobKey, defaultPackVersion, newestJob, serverAction, serverIcon } from "../src/stores/kindLogic";
import { categoriesFor, categoryValue, filterFavorites, interleave, mergeHits, normalizeTitle, safeLink, searchPlatforms, usesLoader } from "../src/stores/discoverLogic";

// The test runs in node; its processor time, as node tells it.
declare const process: { cpuUsage(): { user: number; system: number } };
const cpuMs = () => {
  const used = process.cpuUsage();
  return (used.user + used.system) / 1000;
};

function item(fileName: string, over: Partial<ContentItem> = {}): ContentItem {
  return {
    kind: "mod", fileName, title: fileName.replace(/\.jar$/, ""), enabled: true, size: 1, projectId: null, versionId: null, versionNumber: null,
    locked: false, iconUrl: null, source: null, isFolder: false, author: null, authorUrl: null, pageUrl: null, modified: 0, titleZh: null, twinId: null, ...over,
  };
}

test("selection: a click toggles one, Shift sets the range to the clicked item's new state", () => {
  const shown = ["a", "b", "c", "d"];
  let s = clickSelection(shown, new Set(), null, "a", false);
  s = clickSelection(shown, s, "a", "c", true);
  assert.deepEqual([...s].sort(), ["a", "b", "c"]);
  // Shift on an item already selected deselects the whole range.
  s = clickSelection(shown, s, "a", "b", true);
  assert.deepEqual([...s], ["c"]);
});

test("20,000 rows: filter, order, select all and Shift ranges take every row, while a few are drawn", () => {
  const n = 20000;
  const items: ContentItem[] = [];
  for (let i = 0; i < n; i++) items.push(item(`mod-${String(i).padStart(5, "0")}.jar`, { enabled: i % 2 === 0, modified: i }));
  // Processor time, not the clock's: the bound is the rules' own cost, whatever else the machine runs.
  const started = cpuMs();
  // The newest change first: the last file by name leads, the first ends the order.
  const byTime = sortItems(items, "modified");
  assert.equal(byTime[0].fileName, "mod-19999.jar");
  assert.equal(byTime[n - 1].fileName, "mod-00000.jar");
  const names = sortItems(items, "nameDesc").map((i) => i.fileName);
  assert.equal(names[0], "mod-19999.jar");
  // A query matching rows far down the list finds them all.
  const found = filterItems(items, { query: "mod-199", origin: "all", state: "all" }, new Map(), new Set());
  assert.equal(found.length, 100);
  const disabled = filterItems(items, { query: "", origin: "all", state: "disabled" }, new Map(), new Set()).map((i) => i.fileName);
  assert.equal(disabled.length, n / 2);
  // Select all takes every shown row, a second time none of them, and leaves what is not shown.
  let s = selectShown(disabled, new Set(["mod-00000.jar"]));
  assert.equal(s.size, n / 2 + 1);
  s = selectShown(disabled, s);
  assert.deepEqual([...s], ["mod-00000.jar"]);
  // A Shift range from the top to the end of the order covers the rows between, drawn or not.
  s = clickSelection(names, new Set(), null, names[3], false);
  s = clickSelection(names, s, names[3], names[n - 2], true);
  assert.equal(s.size, n - 4);
  assert.ok(s.has("mod-10000.jar"));
  const took = cpuMs() - started;
  assert.ok(took < 1500, `the rules took ${took} ms over ${n} rows`);
  // At the top and at the end, the rows drawn are those near the view, not the list.
  const height = (r: number) => (r < 40 ? 58 : undefined);
  const top = rowWindow(n, height, -1200, 760 + 1200, 58, 6);
  assert.ok(top.first === 0 && top.end < 60, `drawn at the top: ${top.first}-${top.end}`);
  const end = rowWindow(n, height, top.total - 760 - 1200, top.total + 1200, 58, 6);
  assert.ok(end.end === n && end.end - end.first < 60, `drawn at the end: ${end.first}-${end.end}`);
  assert.equal(end.before + (end.end - end.first) * 64 - 6, top.total);
});

test("updates: a locked item never shows one; the updates filter keeps the others", () => {
  const items = [item("a.jar", { locked: true }), item("b.jar")];
  const up = (fileName: string): UpdateInfo => ({ kind: "mod", fileName, title: fileName, currentVersion: "1", versionId: "v2", versionNumber: "2", source: "modrinth", projectId: "p", delivery: "direct", pageUrl: null });
  const result: UpdateCheckResult = { updates: [up("a.jar"), up("b.jar")], checked: 2, unchecked: 0, lookupFailed: false };
  const map = updateMap(result, items);
  assert.deepEqual([...map.keys()], ["b.jar"]);
  assert.deepEqual(filterItems(items, { query: "", origin: "all", state: "updates" }, map, new Set()).map((i) => i.fileName), ["b.jar"]);
});

test("orders: numeric names, newest change first with untimed items last, and an unknown stored order", () => {
  const items = [item("Mod10.jar", { modified: 5 }), item("mod2.jar", { modified: 9 }), item("c.jar")];
  assert.deepEqual(sortItems(items, "name").map((i) => i.fileName), ["c.jar", "mod2.jar", "Mod10.jar"]);
  assert.deepEqual(sortItems(items, "nameDesc").map((i) => i.fileName), ["Mod10.jar", "mod2.jar", "c.jar"]);
  assert.equal(readSort("bogus"), "name");
  assert.equal(readSort("modified"), "modified");
});

test("enabling one shader shows every other shader disabled", () => {
  const shaders = [item("a.zip", { kind: "shader", enabled: true }), item("b.zip", { kind: "shader", enabled: false })];
  assert.deepEqual(applyEnabled(shaders, "shader", "b.zip", true).map((i) => i.enabled), [false, true]);
  assert.deepEqual(applyEnabled(shaders, "mod", "b.zip", true).map((i) => i.enabled), [true, true]);
});

function hit(source: "modrinth" | "curseForge", projectId: string, title: string, author: string, downloads: number, twinId: string | null = null): ProjectHit {
  return {
    projectId, slug: projectId, title, description: "", author, iconUrl: null, downloads, displayCategories: [], source, side: null, pageUrl: null,
    galleryUrl: null, authorUrl: null, updated: null, published: null, server: null, manualOnly: false, titleZh: null, twinId,
  };
}

test("merging: the same project on both platforms is one entry with summed downloads; another author stays apart", () => {
  const merged = mergeHits([], [hit("modrinth", "AANobbMI", "Sodium", "jellysquid3", 100), hit("curseForge", "394468", "Sodium (Fabric 1.20.x)", "JellySquid3", 50)], "modrinth");
  assert.equal(merged.length, 1);
  assert.equal(merged[0].hit.downloads, 150);
  assert.deepEqual(merged[0].sources, ["modrinth", "curseForge"]);
  const apart = mergeHits([], [hit("modrinth", "A", "Sodium", "one", 1), hit("curseForge", "1", "Sodium", "two", 1)], "modrinth");
  assert.equal(apart.length, 2);
  const twins = mergeHits([], [hit("modrinth", "A", "Alpha", "x", 1, "7"), hit("curseForge", "7", "Totally different", "y", 1)], "modrinth");
  assert.equal(twins.length, 1);
  assert.equal(normalizeTitle("[Lib] (Fabric/Quilt 1.20.x) Sodium"), "libsodium");
  assert.equal(normalizeTitle("(1.20)"), "120");
});

test("paging order and links: interleaved by position; only https addresses are links", () => {
  const a = [hit("modrinth", "a1", "a1", "x", 1), hit("modrinth", "a2", "a2", "x", 1)];
  const b = [hit("curseForge", "b1", "b1", "y", 1)];
  assert.deepEqual(interleave([a, b], "relevance").map((h) => h.projectId), ["a1", "b1", "a2"]);
  assert.equal(safeLink("javascript:alert(1)"), null);
  assert.equal(safeLink("http://example.com"), null);
  assert.equal(safeLink("https://example.com/x"), "https://example.com/x");
});

test("the discover kinds ask the platforms that know their category, with each platform's value", () => {
  const cases: [Parameters<typeof searchPlatforms>, string[]][] = [
    [["mod", "all", "modrinth", false, null], ["modrinth", "curseForge"]],
    [["mod", "all", "curseForge", false, null], ["curseForge", "modrinth"]],
    [["mod", "all", "modrinth", false, "redstone"], ["curseForge"]],
    [["mod", "all", "modrinth", false, "cursed"], ["modrinth"]],
    [["mod", "modrinth", "modrinth", false, "redstone"], []],
    [["mod", "curseForge", "modrinth", true, null], ["modrinth"]],
    [["modpack", "all", "modrinth", false, "technology"], ["modrinth", "curseForge"]],
    [["map", "modrinth", "modrinth", false, "parkour"], ["curseForge"]],
    [["server", "curseForge", "modrinth", false, "smp"], ["modrinth"]],
    [["favorites", "all", "modrinth", false, null], []],
  ];
  for (const [args, want] of cases) assert.deepEqual(searchPlatforms(...args), want, JSON.stringify(args));
  assert.equal(categoryValue("modpack", "technology", "modrinth"), "technology");
  assert.equal(categoryValue("modpack", "technology", "curseForge"), "4472");
  assert.equal(categoryValue("map", "parkour", "curseForge"), "251");
  assert.equal(categoryValue("mod", "not-a-category", "modrinth"), null);
  const keys = (groups: ReturnType<typeof categoriesFor>) => groups.flatMap((g) => g.categories.map((c) => c.key));
  assert.ok(!keys(categoriesFor("mod", "modrinth")).includes("redstone") && keys(categoriesFor("mod", "all")).includes("redstone"));
  assert.deepEqual(categoriesFor("shader", "curseForge").map((g) => g.group), ["style"]);
  assert.deepEqual(categoriesFor("server", "curseForge").map((g) => g.group), ["gameplay", "feature", "rule"]);
  assert.deepEqual(["modpack", "mod", "map", "server", "shader"].map((k) => usesLoader(k as "mod")), [true, true, false, false, false]);
});

test("favourites are filtered by source and by the normalised query inside the title", () => {
  const favs = [hit("modrinth", "a", "Sodium (Fabric)", "x", 1), hit("curseForge", "b", "Iris Shaders", "y", 1)].map((h) => ({ hit: h }));
  assert.deepEqual(filterFavorites(favs, "all", "").map((f) => f.hit.projectId), ["a", "b"]);
  assert.deepEqual(filterFavorites(favs, "curseForge", "").map((f) => f.hit.projectId), ["b"]);
  assert.deepEqual(filterFavorites(favs, "all", " SODI ").map((f) => f.hit.projectId), ["a"]);
  assert.deepEqual(filterFavorites(favs, "modrinth", "iris"), []);
});

test("server cards: joined when the target's list holds the address, else its modpack, else added", () => {
  const server = (address: string, modpackVersion: string | null = null): ProjectHit => ({
    ...hit("modrinth", "SRV1", "Sky", "a", 1),
    server: { address, playersOnline: null, playersMax: null, gameVersions: [], modpackVersion, modpackProject: null },
  });
  const cases: [ProjectHit, string[] | null, boolean, string][] = [
    [server(" Play.Example.net "), ["play.example.net"], true, "join"],
    [server("play.example.net", "PV1"), ["other.net"], true, "pack"],
    [server("play.example.net", "PV1"), null, false, "pack"],
    [server("play.example.net"), ["other.net"], true, "add"],
    [server("play.example.net"), null, false, "pickTarget"],
    [server("  "), [], true, "none"],
    [hit("modrinth", "M", "Mod", "a", 1), [], true, "none"],
  ];
  for (const [h, joined, target, want] of cases) assert.equal(serverAction(h, joined, target), want, `${h.server?.address} ${JSON.stringify(joined)}`);
});

test("card jobs: the key per kind, the newest job under it, the pack version chosen first", () => {
  const pack = hit("curseForge", "123", "Pack", "a", 1);
  assert.equal(cardJobKey("modpack", pack, null), "modpack-import:curseforge:123");
  assert.equal(cardJobKey("map", pack, "inst"), "map-install:inst:123");
  assert.equal(cardJobKey("map", pack, null), null);
  const srv: ProjectHit = { ...hit("modrinth", "SRV1", "Sky", "a", 1), server: { address: "a", playersOnline: null, playersMax: null, gameVersions: [], modpackVersion: "PV1", modpackProject: null } };
  assert.equal(cardJobKey("server", srv, null), "modpack-import:modrinth:SRV1");
  const job = (id: string, key: string, startedAt: number) => ({ id, key, startedAt } as JobSnapshot);
  const jobs = { a: job("a", "map-install:inst:123", 5), b: job("b", "map-install:inst:123", 9), c: job("c", "map-install:x:123", 20) };
  assert.equal(newestJob(jobs, "map-install:inst:123")?.id, "b");
  assert.equal(newestJob(jobs, null), null);
  const v = (id: string, recommended: boolean) => ({ id, recommended } as PackVersion);
  assert.equal(defaultPackVersion([v("new", false), v("rec", true)])?.id, "rec");
  assert.equal(defaultPackVersion([v("new", false), v("old", false)])?.id, "new");
  assert.equal(defaultPackVersion([]), null);
});

test("server icons: only a base64 PNG address is shown", () => {
  const cases: [string | null, boolean][] = [
    ["data:image/png;base64,iVBORw0KGgo=", true],
    ["data:image/png;base64,", false],
    ["data:image/svg+xml;base64,PHN2Zz4=", false],
    ["data:image/png;base64,iVBOR\"><script>", false],
    ["https://example.net/icon.png", false],
    ["DATA:image/png;base64,iVBORw0KGgo=", false],
    [null, false],
  ];
  for (const [favicon, shown] of cases) assert.equal(serverIcon(favicon) !== null, shown, String(favicon));
});
