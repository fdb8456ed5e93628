// The interface's own preferences. The launcher keeps them (ui_prefs_get / ui_prefs_set), so they
// come with the page whatever address a run serves it on: read once before the first draw, then
// answered from memory; each change is sent on, one after the other. A preference the launcher
// cannot give or keep falls back to its default.
import { commands } from "./ipc/bindings";
import { channelKind } from "./ipc/transport";

export const PREF = {
  language: "qorn.language",
  lowEnd: "qorn.lowEnd",
  soundEffects: "qorn.soundEffects",
  instancesView: "qorn.instancesView",
  discoverView: "qorn.discoverView",
  contentSort: "qorn.content.sort",
  homeTarget: "qorn.homeTarget",
  lastVersionList: "qorn.lastVersionList",
} as const;

let prefs: Record<string, string> = {};
let sending: Promise<unknown> = Promise.resolve();

export function readPref(key: string): string | null {
  return Object.prototype.hasOwnProperty.call(prefs, key) ? prefs[key] : null;
}

export function writePref(key: string, value: string | null): void {
  if (readPref(key) === value) return;
  if (value === null) delete prefs[key];
  else prefs[key] = value;
  sending = sending.then(() => commands.uiPrefsSet(key, value)).catch(() => undefined);
}

// Before the first draw: what the launcher keeps. The launcher's own window (an address no other
// program can serve) hands over once what it kept in its own storage before the launcher kept it.
export async function loadPrefs(): Promise<void> {
  try {
    const kept = await commands.uiPrefsGet();
    prefs = {};
    for (const [key, value] of Object.entries(kept)) if (typeof value === "string") prefs[key] = value;
  } catch {
    return;
  }
  if (channelKind() === "window") handOverWindowStorage();
}

function handOverWindowStorage() {
  try {
    for (const key of Object.values(PREF)) {
      const old = localStorage.getItem(key);
      if (old === null) continue;
      if (readPref(key) === null) writePref(key, old);
      localStorage.removeItem(key);
    }
  } catch {
    /* nothing to hand over */
  }
}
