// Rules of the sync page that do not need the launcher: which manual syncs can run, how the
// command history editor's text becomes lines, and how the option editor's rows become the map.
import type { SyncStrategy } from "../ipc/bindings";

export const STRATEGIES: SyncStrategy[] = ["merge", "overwriteFromShared", "pullFromInstance"];

// Taking the library from one instance needs that instance; the other strategies take none.
export function applyArgs(strategy: SyncStrategy, source: string | null): [SyncStrategy, string | null] | null {
  if (strategy !== "pullFromInstance") return [strategy, null];
  return source ? [strategy, source] : null;
}

// One command per line; blank lines and the blanks around a command are dropped.
export function commandLines(text: string): string[] {
  return text.split(/\r?\n/).map((l) => l.trim()).filter((l) => l.length > 0);
}

export interface OptionRow {
  key: string;
  value: string;
}

// The option editor's rows as the map the launcher saves: keys trimmed, empty keys dropped, a
// later row of the same key wins. `badKey` names the first key that cannot be an options.txt key.
export function optionEntries(rows: OptionRow[]): { entries: Record<string, string> } | { badKey: string } {
  const entries: Record<string, string> = {};
  for (const row of rows) {
    const key = row.key.trim();
    if (!key) continue;
    if (key.includes(":") || /[\r\n]/.test(key) || /[\r\n]/.test(row.value)) return { badKey: key };
    entries[key] = row.value;
  }
  return { entries };
}

