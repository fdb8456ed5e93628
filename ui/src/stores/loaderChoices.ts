// The NeoForge catalogue's rows as the create and switch dialogs list loader versions.
import type { LoaderVersion, NeoForgeVersion } from "../ipc/bindings";

// Order and stability kept; an empty catalogue means no NeoForge for that game version.
export function neoforgeChoices(rows: NeoForgeVersion[]): LoaderVersion[] | null {
  return rows.length === 0 ? null : rows.map((v) => ({ version: v.version, stable: v.stable }));
}
