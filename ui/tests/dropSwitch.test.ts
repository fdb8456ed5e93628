// What a drop opens and which tokens go back; the version switch's mod actions and the life of its
// pre-check tokens.
import { test } from "node:test";
import assert from "node:assert/strict";
import type { DropCheck, DropItem, FolderFound, FilesDropped, ModUpgradeItem } from "../src/ipc/bindings";
import { checksByToken, initialSelection, installChoices, needsWorld, routeDrop, safeIcon, tokensToDiscard } from "../src/stores/dropLogic";
import {
  answerPrecheck, beginPrecheck, closePrecheck, currentTarget, failPrecheck, sameTarget, modActions, noPrecheck, startOptions, startWith, targetLoader,
} from "../src/stores/upgradeLogic";

function item(token: string, kind: DropItem["kind"], over: Partial<DropItem> = {}): DropItem {
  return { token, name: `${token}.bin`, kind, problem: null, title: null, version: null, icon: null, size: 1, from: null, folder: null, ...over };
}
const drop = (items: DropItem[], rests: FilesDropped["rests"] = []): FilesDropped => ({ items, rests });
const folder: FolderFound = { kind: "foreign", instances: [] };

test("a drop opens the dialog, the first modpack, the folder dialogs or nothing", () => {
  const cases: Array<[string, FilesDropped, { items: string[] | null; pack: string | null; folder: boolean; skins: string[]; packs: string[] }]> = [
    ["mods and a world wait in the dialog", drop([item("a", "mod"), item("w", "world")]), { items: ["a", "w"], pack: null, folder: false, skins: [], packs: [] }],
    ["a skin goes back, the mod stays", drop([item("s", "skin"), item("a", "mod")]), { items: ["a"], pack: null, folder: false, skins: ["s"], packs: [] }],
    ["a skin alone opens nothing", drop([item("s", "skin")]), { items: null, pack: null, folder: false, skins: ["s"], packs: [] }],
    ["two modpacks open the first only", drop([item("p1", "modpack"), item("p2", "modpack")]), { items: null, pack: "p1", folder: false, skins: [], packs: ["p2"] }],
    ["a modpack beside a mod waits in the dialog", drop([item("p1", "modpack"), item("a", "mod")]), { items: ["p1", "a"], pack: null, folder: false, skins: [], packs: [] }],
    ["a lone folder goes to the folder dialogs", drop([item("f", "unknown", { folder, problem: "folder" })]), { items: null, pack: null, folder: true, skins: [], packs: [] }],
    ["a folder beside a mod stays a row", drop([item("f", "unknown", { folder }), item("a", "mod")]), { items: ["f", "a"], pack: null, folder: false, skins: [], packs: [] }],
    ["only the rests of a bundle still open the dialog", drop([], [{ name: "b.zip", count: 2 }]), { items: [], pack: null, folder: false, skins: [], packs: [] }],
  ];
  for (const [what, given, want] of cases) {
    const out = routeDrop(given);
    assert.deepEqual({ items: out.items?.map((i) => i.token) ?? null, pack: out.pack, folder: out.folder !== null, skins: out.discardSkins, packs: out.discardPacks }, want, what);
  }
});

test("the dialog ticks what fits, installs the ticked rows and gives the others back", () => {
  const items = [item("a", "mod"), item("b", "mod"), item("c", "mod"), item("d", "dataPack"), item("x", "unknown", { problem: "notGameFile" }), item("e", "mod")];
  const fits = { kind: "fits" } as const;
  const list: DropCheck[] = [
    { token: "a", fit: fits, duplicate: null },
    { token: "b", fit: { kind: "wrongLoader", needs: ["forge"] }, duplicate: null },
    { token: "c", fit: fits, duplicate: { kind: "same" } },
    { token: "e", fit: fits, duplicate: { kind: "otherVersion", file: "e-1.jar", version: null } },
    { token: "old", fit: fits, duplicate: null },
  ];
  const checks = checksByToken(list, items);
  assert.equal("old" in checks, false, "an answer for a row not shown is dropped");
  const picked = initialSelection(items, checks);
  assert.deepEqual([...picked].sort(), ["a", "d", "e"]);
  assert.equal(needsWorld(items, picked), true);
  picked.add("x");
  assert.deepEqual(installChoices(items, picked, checks, new Set(["e"])), [
    { token: "a", replace: null }, { token: "d", replace: null }, { token: "e", replace: "e-1.jar" },
  ]);
  assert.deepEqual(installChoices(items, new Set(["e"]), checks, new Set()), [{ token: "e", replace: null }]);
  assert.deepEqual(tokensToDiscard(items, new Set(["a", "d"])), ["b", "c", "x", "e"]);
  assert.deepEqual(tokensToDiscard(null, new Set()), []);
});

test("only embedded PNG and JPEG pictures are shown", () => {
  const cases: Array<[string | null, boolean]> = [
    ["data:image/png;base64,iVBORw0KGgo=", true], ["data:image/jpeg;base64,/9j/4AAQ", true], ["data:image/svg+xml;base64,PHN2Zz4=", false],
    ["https://example.org/a.png", false], ["javascript:alert(1)", false], ['data:image/png;base64,AA" onerror="x', false], [null, false],
  ];
  for (const [icon, shown] of cases) assert.equal(safeIcon(icon) !== null, shown, String(icon));
});

function mod(fileName: string, status: ModUpgradeItem["status"]): ModUpgradeItem {
  return { fileName, title: fileName, titleZh: null, iconUrl: null, pageUrl: null, currentVersion: null, targetVersion: null, status, delivery: null };
}

test("each mod takes its default action unless the player chose one it can take", () => {
  const mods = [mod("Up.jar", "upgradable"), mod("Bad.jar", "incompatible"), mod("ok.jar", "compatible"), mod("Lock.jar", "locked"), mod("off.jar", "disabled")];
  assert.deepEqual(modActions(mods, {}), { "Up.jar": "upgrade", "Bad.jar": "disable", "ok.jar": "keep", "Lock.jar": "keep" });
  assert.deepEqual(modActions(mods, { "Up.jar": "keep", "Bad.jar": "keep", "Lock.jar": "upgrade", "ok.jar": "upgrade" }),
    { "Up.jar": "keep", "Bad.jar": "keep", "ok.jar": "keep", "Lock.jar": "keep" });
  assert.deepEqual(targetLoader({ gameVersion: "1.21", loader: "fabric", loaderVersion: "" }), undefined);
  assert.deepEqual(targetLoader({ gameVersion: "1.21", loader: "", loaderVersion: "" }), null);
  // The instance's own version, read from its shown loader, is no target to check.
  assert.deepEqual(currentTarget("1.20.1", "NeoForge 21.1.248"), { gameVersion: "1.20.1", loader: "neoforge", loaderVersion: "21.1.248" });
  assert.deepEqual(currentTarget("1.5.2", null), { gameVersion: "1.5.2", loader: "", loaderVersion: "" });
  assert.deepEqual(currentTarget("1.20.1", "Something 1"), { gameVersion: "1.20.1", loader: "", loaderVersion: "" });
  assert.equal(sameTarget(currentTarget("1.20.1", "Fabric 0.15.0"), { gameVersion: "1.20.1", loader: "fabric", loaderVersion: "0.15.0" }), true);
  const preview = { instanceName: "A", mods } as unknown as Parameters<typeof startOptions>[0];
  const inPlace = startOptions(preview, "inPlace", {}, "  Copy  ", true);
  assert.equal(inPlace.cloneName, null);
  assert.equal(inPlace.includeWorlds, false);
  assert.equal(startOptions(preview, "clone", {}, "  Copy  ", true).cloneName, "Copy");
});

test("a pre-check's token is taken from its own answer only and never sent twice", () => {
  let s = noPrecheck;
  let step = beginPrecheck(s, "r1");
  s = step.state;
  assert.deepEqual([step.cancel, step.discard], [null, null]);
  // The target changes before r1 answers: r1 is cancelled, and its late answer goes back.
  step = beginPrecheck(s, "r2");
  s = step.state;
  assert.equal(step.cancel, "r1");
  const late = answerPrecheck(s, "r1", "t1");
  assert.deepEqual([late.take, late.discard], [false, "t1"]);
  assert.equal(failPrecheck(s, "r1").current, false);
  const got = answerPrecheck(s, "r2", "t2");
  s = got.state;
  assert.equal(got.take, true);
  // Starting uses the token; a refusal leaves nothing to send again, and closing gives nothing back.
  const started = startWith(s);
  s = started.state;
  assert.equal(started.token, "t2");
  assert.equal(startWith(s).token, null);
  assert.deepEqual(closePrecheck(s), { cancel: null, discard: null });
  // Closing with a shown token gives it back; a new pre-check also gives the old token back.
  s = answerPrecheck(beginPrecheck(noPrecheck, "r3").state, "r3", "t3").state;
  assert.deepEqual(closePrecheck(s), { cancel: null, discard: "t3" });
  assert.equal(beginPrecheck(s, "r4").discard, "t3");
});
