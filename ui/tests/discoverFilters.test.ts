// The discover page's filters: the record read from the address, its count and reset, when a
// target instance fixes the version and loader, and which results the target already has.
import { test } from "node:test";
import assert from "node:assert/strict";
import type { ContentItem, ProjectHit } from "../src/ipc/bindings";
import { mergeHits, type DiscoverKind } from "../src/stores/discoverLogic";
import { activeFilters, hideOwned, isInstalled, isJoined, readFilter, resetFilters, targetLocks, wantsFill } from "../src/stores/discoverFilters";

function hit(source: "modrinth" | "curseForge", projectId: string, title: string, over: Partial<ProjectHit> = {}): ProjectHit {
  return {
    projectId, slug: projectId, title, description: "", author: "someone", iconUrl: null, downloads: 1, displayCategories: [], source, side: null, pageUrl: null,
    galleryUrl: null, authorUrl: null, updated: null, published: null, server: null, manualOnly: false, titleZh: null, twinId: null, ...over,
  };
}

function item(over: Partial<ContentItem>): ContentItem {
  return {
    kind: "mod", fileName: "x.jar", title: "x", enabled: true, size: 1, projectId: null, versionId: null, versionNumber: null, locked: false, iconUrl: null,
    source: null, isFolder: false, author: null, authorUrl: null, pageUrl: null, modified: 0, titleZh: null, twinId: null, ...over,
  };
}

test("filter record: values that do not fit the kind, source or target fall back to the defaults", () => {
  const all = "sort=downloads&cat=redstone&hide=1&gv=1.20.1&loader=fabric&client=1";
  const cases: Array<[string, DiscoverKind, "all" | "modrinth" | "curseForge", boolean, object, number]> = [
    [all, "mod", "all", true, { sort: "downloads", category: "redstone", hideInstalled: true, gameVersion: "1.20.1", loader: "fabric", clientOnly: true }, 6],
    // Client-only mods are a Modrinth mark; without a target nothing is hidden.
    [all, "mod", "curseForge", false, { clientOnly: false, hideInstalled: false }, 4],
    // Servers: no version, no loader, no client mark; their category table lacks "redstone".
    [all, "server", "all", true, { gameVersion: null, loader: null, clientOnly: false, category: null, hideInstalled: true }, 2],
    // Maps cannot hide (no installed list); resource packs take no loader.
    [all, "map", "all", true, { hideInstalled: false, loader: null, gameVersion: "1.20.1" }, 2],
    [all, "resourcePack", "all", true, { loader: null, hideInstalled: true, clientOnly: false }, 3],
    ["sort=bogus&loader=liteloader&gv=1.20%20;drop&hide=yes&client=true", "mod", "all", true,
      { sort: "relevance", loader: null, gameVersion: null, hideInstalled: false, clientOnly: false }, 0],
    [all, "favorites", "all", true, { sort: "relevance", category: null, gameVersion: null }, 0],
  ];
  for (const [query, kind, source, target, want, count] of cases) {
    const f = readFilter(new URLSearchParams(query), kind, source, target);
    for (const [k, v] of Object.entries(want)) assert.equal(f[k as keyof typeof f], v, `${kind}/${source}/${query}: ${k}`);
    assert.equal(activeFilters(f), count, `${kind}/${source}: count`);
  }
});

test("reset: removes the filter keys only, keeping the kind, query, target and unlock", () => {
  const p = resetFilters(new URLSearchParams("kind=shader&q=x&instance=A&unlock=1&sort=newest&cat=pbr&hide=1&gv=1.20.1&loader=forge&client=1"));
  assert.equal(p.toString(), "kind=shader&q=x&instance=A&unlock=1");
});

test("target: fixes the version and loader of instance kinds until unlocked; modpacks and servers never", () => {
  for (const kind of ["mod", "shader", "resourcePack", "map"] as const) {
    assert.equal(targetLocks(kind, true, false), true, kind);
    assert.equal(targetLocks(kind, true, true), false, kind);
    assert.equal(targetLocks(kind, false, false), false, kind);
  }
  assert.equal(targetLocks("modpack", true, false), false);
  assert.equal(targetLocks("server", true, false), false);
});

test("installed: by platform id, by twin id either way, by title for unknown files; a joined server by address", () => {
  const [both] = mergeHits([], [hit("modrinth", "AANobbMI", "Sodium", { twinId: "394468" }), hit("curseForge", "394468", "Sodium (Fabric 1.20.x)")], "modrinth");
  const [cfOnly] = mergeHits([], [hit("curseForge", "238222", "Just Enough Items (JEI)", { twinId: "u6dRKJwZ" })], "modrinth");
  const [mrOnly] = mergeHits([], [hit("modrinth", "P7dR8mSH", "Fabric API")], "modrinth");
  const cases: Array<[string, ContentItem, typeof both, boolean]> = [
    ["its Modrinth id", item({ source: "modrinth", projectId: "AANobbMI" }), both, true],
    ["its CurseForge id", item({ source: "curseForge", projectId: "394468" }), both, true],
    ["the hit's twin of the item's id", item({ source: "modrinth", projectId: "u6dRKJwZ" }), cfOnly, true],
    ["the item's twin of the entry's id", item({ source: "curseForge", projectId: "306612", twinId: "P7dR8mSH" }), mrOnly, true],
    ["another project", item({ source: "modrinth", projectId: "OTHER001", title: "Fabric API" }), mrOnly, false],
    ["an unknown file by its title", item({ source: "file", title: "fabric-api" }), mrOnly, true],
    ["an unknown file of another title", item({ title: "Sodium Extra" }), both, false],
  ];
  for (const [what, it, entry, want] of cases) assert.equal(isInstalled(entry, [it]), want, what);

  const [server] = mergeHits([], [hit("modrinth", "SRV1", "A server", { server: { address: "Play.Example.org ", playersOnline: null, playersMax: null, gameVersions: [], modpackVersion: null, modpackProject: null } })], "modrinth");
  assert.equal(isJoined(server, [{ name: "x", address: " play.example.org" }]), true);
  assert.equal(isJoined(server, [{ name: "x", address: "play.example.net" }]), false);
  assert.equal(isJoined(mrOnly, [{ name: "x", address: "" }]), false);
});

test("hiding: an install started here stays; more pages load while fewer than 12 show, at most 5 times", () => {
  const entries = mergeHits([], [hit("modrinth", "A", "A"), hit("modrinth", "B", "B"), hit("modrinth", "C", "C")], "modrinth");
  const { shown, hidden } = hideOwned(entries, (e) => e.key !== "modrinth:C", (e) => e.key === "modrinth:A");
  assert.deepEqual(shown.map((e) => e.key), ["modrinth:A", "modrinth:C"]);
  assert.equal(hidden, 1);
  assert.equal(wantsFill(2, 1, true, 0), true);
  assert.equal(wantsFill(2, 1, true, 5), false);
  assert.equal(wantsFill(12, 1, true, 0), false);
  assert.equal(wantsFill(2, 0, true, 0), false);
  assert.equal(wantsFill(2, 1, false, 0), false);
});
