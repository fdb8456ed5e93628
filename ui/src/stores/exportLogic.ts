// The export dialog's rules: the scan's rows in their groups, what is chosen at first (the scan's
// pre-selection, never a private file), choosing a whole group, the links the background match
// found, and the options the export is started with.
import type { ExportFormat, ExportGroup, ExportItemView, ExportMatchReport, ExportOptions } from "../ipc/bindings";

export const EXPORT_GROUPS: ExportGroup[] = [
  "mods", "disabledMods", "resourcePacks", "shaderPacks", "modConfigs", "gameOptions", "worlds", "other", "privacy",
];

export const EXPORT_FORMATS: ExportFormat[] = ["modrinth", "curseForge", "multiMc", "fullOffline"];

export type ExportGroupRows = { group: ExportGroup; items: ExportItemView[] };

// The groups that hold rows, in the dialog's order; the rows keep the scan's order.
export function groupExportItems(items: ExportItemView[]): ExportGroupRows[] {
  return EXPORT_GROUPS.map((group) => ({ group, items: items.filter((i) => i.group === group) })).filter((g) => g.items.length > 0);
}

// What the scan pre-selected; private files (accounts, logs, caches) stay out whatever the scan says.
export function initialSelection(items: ExportItemView[]): Set<string> {
  return new Set(items.filter((i) => i.defaultOn && i.group !== "privacy").map((i) => i.key));
}

// The whole group on or off; the other groups' choices stay.
export function setGroup(selected: ReadonlySet<string>, rows: ExportItemView[], on: boolean): Set<string> {
  const next = new Set(selected);
  for (const r of rows) {
    if (on) next.add(r.key);
    else next.delete(r.key);
  }
  return next;
}

export function groupState(selected: ReadonlySet<string>, rows: ExportItemView[]): "all" | "some" | "none" {
  const n = rows.filter((r) => selected.has(r.key)).length;
  return n === 0 ? "none" : n === rows.length ? "all" : "some";
}

// The rows with the links a match found added; a link found earlier is never taken away.
export function withLinks(items: ExportItemView[], report: ExportMatchReport): ExportItemView[] {
  const modrinth = new Set(report.modrinthLinked);
  const curseforge = new Set(report.curseforgeLinked);
  return items.map((i) => ({
    ...i,
    modrinthLinked: i.modrinthLinked || modrinth.has(i.key),
    curseforgeLinked: i.curseforgeLinked || curseforge.has(i.key),
  }));
}

// How many chosen files each platform will serve in the pack instead of the archive carrying them.
export function linkedCount(items: ExportItemView[], selected: ReadonlySet<string>, format: ExportFormat): number {
  if (format !== "modrinth" && format !== "curseForge") return 0;
  return items.filter((i) => selected.has(i.key) && (format === "modrinth" ? i.modrinthLinked : i.curseforgeLinked)).length;
}

export type ExportForm = { format: ExportFormat; name: string; version: string; author: string };

// The options of the export: trimmed texts, no author when none was typed, the chosen rows in the
// scan's order.
export function exportOptions(form: ExportForm, items: ExportItemView[], selected: ReadonlySet<string>, memoryMb: number | null): ExportOptions {
  const author = form.author.trim();
  return {
    format: form.format,
    name: form.name.trim(),
    version: form.version.trim(),
    author: author === "" ? null : author,
    summary: null,
    recommendedMemoryMb: memoryMb,
    selectedKeys: items.filter((i) => selected.has(i.key)).map((i) => i.key),
  };
}
