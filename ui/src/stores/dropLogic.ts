// Rules of the drop store and its dialog that do not need the launcher: what a recognised drop
// opens (the item list, the modpack import, the folder dialogs, or nothing), which tokens a
// closing dialog gives back, which rows can be installed and how the ticked rows become the
// install's choices. Every token of a drop is used once: installed, opened as a pack, or discarded.
import type { BundleRest, DropCheck, DropChoice, DropItem, FilesDropped, FolderFound } from "../ipc/bindings";

export interface DropOutcome {
  // The rows that wait for the player's decision (null: no dialog; an open one closes, as the
  // launcher has forgotten its rows).
  items: DropItem[] | null;
  rests: BundleRest[];
  // The token of the one modpack to open in the import dialog.
  pack: string | null;
  // A dropped folder to show in the folder dialogs.
  folder: FolderFound | null;
  // Tokens to give back at once, by why they go (each group has its own notice and failure text).
  discardSkins: string[];
  discardPacks: string[];
  discardFolder: string[];
}

// What one "files-dropped" does. Skins go back (the launcher does not install them); a lone folder
// goes to the folder dialogs; a drop of nothing but modpacks opens the first one and gives the
// others back; anything else waits in the dialog.
export function routeDrop(drop: FilesDropped): DropOutcome {
  const out: DropOutcome = { items: null, rests: [], pack: null, folder: null, discardSkins: [], discardPacks: [], discardFolder: [] };
  const skins = drop.items.filter((i) => i.kind === "skin");
  out.discardSkins = skins.map((i) => i.token);
  const rest = drop.items.filter((i) => i.kind !== "skin");
  if (rest.length === 1 && rest[0].folder) {
    out.folder = rest[0].folder;
    out.discardFolder = [rest[0].token];
    return out;
  }
  if (rest.length > 0 && drop.rests.length === 0 && rest.every((i) => i.kind === "modpack" && !i.problem)) {
    out.pack = rest[0].token;
    out.discardPacks = rest.slice(1).map((i) => i.token);
    return out;
  }
  if (rest.length > 0 || drop.rests.length > 0) {
    out.items = rest;
    out.rests = drop.rests;
  }
  return out;
}

// The kinds the install puts into an instance (a data pack into one of its worlds).
const INSTALLABLE = new Set(["mod", "resourcePack", "shader", "dataPack", "world", "schematic"]);

export function installable(item: DropItem): boolean {
  return !item.problem && INSTALLABLE.has(item.kind);
}

// Only mods are checked for loader and game version; every installable kind can be a duplicate.
export function fitProblem(check: DropCheck | undefined): string | null {
  if (!check || check.fit.kind === "fits") return null;
  return check.fit.kind;
}

// The rows ticked at first: installable, fitting (or not checked yet) and not the same file again.
export function initialSelection(items: DropItem[], checks: Record<string, DropCheck>): Set<string> {
  const picked = new Set<string>();
  for (const item of items) {
    if (!installable(item)) continue;
    const check = checks[item.token];
    if (check && (check.fit.kind === "wrongLoader" || check.fit.kind === "wrongGame")) continue;
    if (check?.duplicate?.kind === "same") continue;
    picked.add(item.token);
  }
  return picked;
}

// The install's choices in the order of the rows; an older version of the same mod is replaced
// only when the player asked for it.
export function installChoices(items: DropItem[], picked: ReadonlySet<string>, checks: Record<string, DropCheck>,
  replace: ReadonlySet<string>): DropChoice[] {
  return items
    .filter((i) => picked.has(i.token) && installable(i))
    .map((i) => {
      const dup = checks[i.token]?.duplicate;
      const file = dup?.kind === "otherVersion" && replace.has(i.token) ? dup.file : null;
      return { token: i.token, replace: file };
    });
}

// A data pack needs a world to go into.
export function needsWorld(items: DropItem[], picked: ReadonlySet<string>): boolean {
  return items.some((i) => picked.has(i.token) && i.kind === "dataPack");
}

// The tokens a closing dialog gives back: every row's, less those the install used up.
export function tokensToDiscard(items: DropItem[] | null, used: ReadonlySet<string>): string[] {
  return (items ?? []).map((i) => i.token).filter((t) => !used.has(t));
}

// A picture from the launcher is shown only as an embedded PNG or JPEG; anything else (an
// address, a script, another format) falls back to the kind's own picture.
export function safeIcon(icon: string | null | undefined): string | null {
  if (!icon) return null;
  return /^data:image\/(png|jpeg);base64,[A-Za-z0-9+/=]+$/.test(icon) ? icon : null;
}

// The checks of the chosen instance, by token; an answer for another instance or an older drop
// than the one shown is not taken.
export function checksByToken(list: DropCheck[], items: DropItem[]): Record<string, DropCheck> {
  const known = new Set(items.map((i) => i.token));
  const out: Record<string, DropCheck> = {};
  for (const c of list) if (known.has(c.token)) out[c.token] = c;
  return out;
}
