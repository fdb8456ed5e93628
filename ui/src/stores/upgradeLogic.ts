// Rules of the version switch dialog that do not need the launcher: which actions each mod can
// take and which it takes by default, the options the start sends, and the life of a pre-check:
// each one has its own request id, an older answer is never shown, and its token is used at
// most once (a start, even a refused one, uses it up; closing gives it back).
import type { LoaderKind, LoaderRef, ModUpgradeAction, ModUpgradeItem, UpgradeMode, UpgradeOptions, UpgradePreview } from "../ipc/bindings";

export function choicesFor(item: ModUpgradeItem): ModUpgradeAction[] {
  switch (item.status) {
    case "upgradable": return ["upgrade", "keep", "disable"];
    case "incompatible": return ["disable", "keep"];
    case "compatible":
    case "unknown": return ["keep", "disable"];
    default: return ["keep"]; // locked and disabled mods stay as they are
  }
}

export function defaultAction(item: ModUpgradeItem): ModUpgradeAction {
  return choicesFor(item)[0];
}

// The action of every mod that can act, by its exact file name: the player's choice where it is
// one of the mod's choices, else the default.
export function modActions(mods: ModUpgradeItem[], chosen: Record<string, ModUpgradeAction>): Record<string, ModUpgradeAction> {
  const out: Record<string, ModUpgradeAction> = {};
  for (const mod of mods) {
    if (mod.status === "disabled") continue;
    const pick = chosen[mod.fileName];
    out[mod.fileName] = pick && choicesFor(mod).includes(pick) ? pick : defaultAction(mod);
  }
  return out;
}

export function startOptions(preview: UpgradePreview, mode: UpgradeMode, chosen: Record<string, ModUpgradeAction>,
  cloneName: string, includeWorlds: boolean): UpgradeOptions {
  const name = cloneName.trim();
  return {
    mode,
    cloneName: mode === "clone" && name ? name : null,
    newName: null,
    includeWorlds: mode === "clone" && includeWorlds,
    updateMods: true,
    disableIncompatible: true,
    installDependencies: true,
    modActions: modActions(preview.mods, chosen),
  };
}

export interface Target {
  gameVersion: string;
  loader: LoaderKind | "";
  loaderVersion: string;
}

// The loader the pre-check asks for: none for vanilla; a loader needs its version.
export function targetLoader(target: Target): LoaderRef | null | undefined {
  if (!target.loader) return null;
  if (!target.loaderVersion) return undefined;
  return { kind: target.loader, version: target.loaderVersion };
}

const LOADER_KINDS: LoaderKind[] = ["neoforge", "fabric", "forge", "quilt", "legacyfabric", "babric"];

// The instance's own version as a target: its loader is shown as "Fabric 0.15.0".
export function currentTarget(gameVersion: string, loader: string | null): Target {
  const [name, ...rest] = (loader ?? "").trim().split(/\s+/);
  const kind = LOADER_KINDS.find((k) => k === name?.toLowerCase());
  return { gameVersion, loader: kind ?? "", loaderVersion: kind ? rest.join(" ") : "" };
}

export function sameTarget(a: Target, b: Target): boolean {
  return a.gameVersion === b.gameVersion && a.loader === b.loader && a.loaderVersion === b.loaderVersion;
}

// The pre-check in flight and the token of the one shown. Each call returns what to send: the
// request to cancel, the token to give back.
export interface PrecheckState {
  requestId: string | null;
  token: string | null;
}
export const noPrecheck: PrecheckState = { requestId: null, token: null };

// A new pre-check: the running one is cancelled, the shown token given back.
export function beginPrecheck(state: PrecheckState, requestId: string): { state: PrecheckState; cancel: string | null; discard: string | null } {
  return { state: { requestId, token: null }, cancel: state.requestId, discard: state.token };
}

// An answer: taken only when it is the current request's; a stale one's token goes back at once.
export function answerPrecheck(state: PrecheckState, requestId: string, token: string): { state: PrecheckState; take: boolean; discard: string | null } {
  if (state.requestId !== requestId) return { state, take: false, discard: token };
  return { state: { requestId: null, token }, take: true, discard: null };
}

// A failed or cancelled pre-check of the current request ends it.
export function failPrecheck(state: PrecheckState, requestId: string): { state: PrecheckState; current: boolean } {
  if (state.requestId !== requestId) return { state, current: false };
  return { state: { requestId: null, token: null }, current: true };
}

// The start uses the token up, whatever its answer: it is never sent again.
export function startWith(state: PrecheckState): { state: PrecheckState; token: string | null } {
  return { state: noPrecheck, token: state.token };
}

// Closing: the running pre-check is cancelled and the shown token given back.
export function closePrecheck(state: PrecheckState): { cancel: string | null; discard: string | null } {
  return { cancel: state.requestId, discard: state.token };
}

export function newRequestId(): string {
  const bytes = new Uint8Array(16);
  crypto.getRandomValues(bytes);
  return Array.from(bytes, (b) => b.toString(16).padStart(2, "0")).join("");
}
