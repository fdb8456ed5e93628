// The interface's own preferences. The launcher keeps them (ui_prefs_get / ui_prefs_set), so they
// come with the page whatever address a run serves it on: read once before the first draw, then
// answered from memory; each change is sent on, one after the other. A preference the launcher
// cannot give falls back to its default; one it refuses or cannot keep stays for this page, and
// the player is told that it is not kept.
import i18n from "./i18n";
import { call, commands, report, userMessage } from "./ipc/bindings";
import { channelKind } from "./ipc/transport";
import { notify } from "./stores/notify";

export const PREF = {
  language: "qorn.language",
  lowEnd: "qorn.lowEnd",
  soundEffects: "qorn.soundEffects",
  instancesView: "qorn.instancesView",
  discoverView: "qorn.discoverView",
  contentSort: "qorn.content.sort",
  homeTarget: "qorn.homeTarget",
} as const;

// What earlier pages kept and this one no longer reads (the version list is the launcher's now):
// dropped wherever it is still found.
const RETIRED = ["qorn.lastVersionList"];

let prefs: Record<string, string> = {};
let sending: Promise<unknown> = Promise.resolve();

export function readPref(key: string): string | null {
  return Object.prototype.hasOwnProperty.call(prefs, key) ? prefs[key] : null;
}

export function writePref(key: string, value: string | null): void {
  if (readPref(key) === value) return;
  if (value === null) delete prefs[key];
  else prefs[key] = value;
  send(key, value);
}

function send(key: string, value: string | null) {
  sending = sending
    .then(() => call(commands.uiPrefsSet(key, value)))
    .catch((e) => {
      report(e, `记下界面偏好 ${key}`);
      notify.error(i18n.t("prefs.notKept", { reason: userMessage(e) }));
    });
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
  for (const key of RETIRED) if (readPref(key) !== null) writePref(key, null);
  if (channelKind() === "window") handOverWindowStorage();
}

function handOverWindowStorage() {
  try {
    for (const key of RETIRED) localStorage.removeItem(key);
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
