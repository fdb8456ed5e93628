// How the instance library is divided: without pins or groups one section holds all; otherwise
// the pinned ones (oldest pin first), one section per group in Chinese collation order, then the
// instances without a group. A pinned instance also shows in its group's section.
import type { InstanceSummary } from "../ipc/bindings";

export const GROUP_NAME_MAX = 24;

export type Section =
  | { kind: "all"; items: InstanceSummary[] }
  | { kind: "pinned"; items: InstanceSummary[] }
  | { kind: "group"; name: string; items: InstanceSummary[] }
  | { kind: "ungrouped" | "allInstances"; items: InstanceSummary[] };

const collator = new Intl.Collator("zh-CN");

export function instanceSections(list: InstanceSummary[]): Section[] {
  const pinned = list.filter((i) => i.pinnedAt !== null).sort((a, b) => (a.pinnedAt ?? 0) - (b.pinnedAt ?? 0));
  const groups = [...new Set(list.map((i) => i.group).filter((g): g is string => !!g))].sort(collator.compare);
  if (pinned.length === 0 && groups.length === 0) return [{ kind: "all", items: list }];
  const out: Section[] = [];
  if (pinned.length > 0) out.push({ kind: "pinned", items: pinned });
  for (const name of groups) out.push({ kind: "group", name, items: list.filter((i) => i.group === name) });
  const rest = list.filter((i) => !i.group);
  if (rest.length > 0) out.push({ kind: groups.length > 0 ? "ungrouped" : "allInstances", items: rest });
  return out;
}

// A group name as typed: trimmed and cut to the longest name allowed; empty means no group.
export function groupName(typed: string): string | null {
  const name = [...typed.trim()].slice(0, GROUP_NAME_MAX).join("");
  return name || null;
}
