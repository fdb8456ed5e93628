// The export dialog's choices and the world notes' coordinates.
import { test } from "node:test";
import assert from "node:assert/strict";
import type { ExportItemView } from "../src/ipc/bindings";
import { exportOptions, groupExportItems, groupState, initialSelection, linkedCount, setGroup, withLinks } from "../src/stores/exportLogic";
import { coordinate } from "../src/stores/worldsLogic";

function item(key: string, group: ExportItemView["group"], over: Partial<ExportItemView> = {}): ExportItemView {
  return { key, label: key, group, folder: false, size: 1, defaultOn: true, disabled: false, isContentFile: false,
    modrinthLinked: false, curseforgeLinked: false, ...over };
}

const items = [
  item("options.txt", "gameOptions"),
  item("mods/a.jar", "mods", { isContentFile: true, modrinthLinked: true }),
  item("accounts.json", "privacy"),
  item("mods/b.jar", "mods", { isContentFile: true }),
  item("saves/W", "worlds", { defaultOn: false, folder: true }),
];

test("export: groups in the dialog's order, private files never chosen at first, a group on and off", () => {
  assert.deepEqual(groupExportItems(items).map((g) => [g.group, g.items.map((i) => i.key)]), [
    ["mods", ["mods/a.jar", "mods/b.jar"]], ["gameOptions", ["options.txt"]], ["worlds", ["saves/W"]], ["privacy", ["accounts.json"]],
  ]);
  const first = initialSelection(items);
  assert.deepEqual([...first].sort(), ["mods/a.jar", "mods/b.jar", "options.txt"]);
  const mods = items.filter((i) => i.group === "mods");
  const fewer = setGroup(first, [mods[0]], false);
  assert.equal(groupState(fewer, mods), "some");
  assert.equal(groupState(setGroup(fewer, mods, false), mods), "none");
  assert.equal(groupState(setGroup(fewer, mods, true), mods), "all");
  assert.ok(fewer.has("options.txt"), "another group's choice was lost");
});

test("export: links found are added and never taken away; counted for the linking formats only", () => {
  const linked = withLinks(items, { modrinthLinked: ["mods/b.jar"], curseforgeLinked: ["mods/a.jar"], modrinthError: null, curseforgeError: "x" });
  const chosen = new Set(["mods/a.jar", "mods/b.jar"]);
  for (const [format, count] of [["modrinth", 2], ["curseForge", 1], ["multiMc", 0], ["fullOffline", 0]] as const)
    assert.equal(linkedCount(linked, chosen, format), count, format);
  assert.equal(linkedCount(linked, new Set(["mods/a.jar"]), "modrinth"), 1);
});

test("export: options trimmed, no author when none typed, chosen keys in the scan's order", () => {
  const options = exportOptions({ format: "modrinth", name: "  Pack ", version: " 2.0 ", author: "  " }, items,
    new Set(["mods/b.jar", "options.txt"]), 4096);
  assert.deepEqual(options, { format: "modrinth", name: "Pack", version: "2.0", author: null, summary: null,
    recommendedMemoryMb: 4096, selectedKeys: ["options.txt", "mods/b.jar"] });
  assert.equal(exportOptions({ format: "multiMc", name: "P", version: "", author: " Me " }, items, new Set(), null).author, "Me");
});

test("world notes: a coordinate is a whole number within 32 bits", () => {
  const cases: Array<[string, number | null]> = [
    ["64", 64], [" -120 ", -120], ["+5", 5], ["2147483647", 2147483647], ["-2147483648", -2147483648],
    ["2147483648", null], ["12.5", null], ["", null], ["1e3", null], ["x", null],
  ];
  for (const [text, want] of cases) assert.equal(coordinate(text), want, JSON.stringify(text));
});
