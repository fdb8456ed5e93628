// The content-update cache: per instance and kind the last update check with the content counter
// it was taken at. A check reuses that answer while the counter is unchanged, the lookup did not
// fail and it is younger than ten minutes (unless forced); a check in flight for the same key is
// shared, and an answer is kept only when the counter did not move meanwhile.
import { create } from "zustand";
import { call, commands, type ContentKind, type UpdateCheckResult } from "../ipc/bindings";
import { useGame } from "./game";

export const UPDATE_CACHE_MS = 600000;

interface Entry {
  result: UpdateCheckResult;
  contentVersion: number;
  at: number;
}

interface ContentUpdates {
  entries: Record<string, Entry>;
  check(instanceId: string, kind: ContentKind, force?: boolean): Promise<UpdateCheckResult>;
  invalidate(instanceId: string): void;
}

const inFlight = new Map<string, Promise<UpdateCheckResult>>();

export function updateKey(instanceId: string, kind: ContentKind): string {
  return `${instanceId}:${kind}`;
}

export function freshEntry(entry: Entry | undefined, contentVersion: number, now: number): boolean {
  return !!entry && entry.contentVersion === contentVersion && !entry.result.lookupFailed && now - entry.at < UPDATE_CACHE_MS;
}

export const useContentUpdates = create<ContentUpdates>((set, get) => ({
  entries: {},
  check(instanceId, kind, force = false) {
    const key = updateKey(instanceId, kind);
    const version = useGame.getState().contentVersion;
    const entry = get().entries[key];
    if (!force && freshEntry(entry, version, Date.now())) return Promise.resolve(entry!.result);
    const running = inFlight.get(key);
    if (running) return running;
    const p = call(commands.contentCheckUpdates(instanceId, kind))
      .then((result) => {
        if (useGame.getState().contentVersion === version) {
          set((s) => ({ entries: { ...s.entries, [key]: { result, contentVersion: version, at: Date.now() } } }));
        }
        return result;
      })
      .finally(() => inFlight.delete(key));
    inFlight.set(key, p);
    return p;
  },
  invalidate(instanceId) {
    const prefix = `${instanceId}:`;
    set((s) => ({ entries: Object.fromEntries(Object.entries(s.entries).filter(([k]) => !k.startsWith(prefix))) }));
  },
}));
