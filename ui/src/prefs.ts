// The interface's own preferences in local storage; a failing storage falls back to the default.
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

export function readPref(key: string): string | null {
  try {
    return localStorage.getItem(key);
  } catch {
    return null;
  }
}

export function writePref(key: string, value: string | null): void {
  try {
    if (value === null) localStorage.removeItem(key);
    else localStorage.setItem(key, value);
  } catch {
    /* ignored: the default stays in use */
  }
}
