// Which folder dialog a recognised folder opens: a folder of other launchers' instances opens the
// import list; a game folder that is mounted and has no hidden versions is only announced (the
// caller runs its follow-up); any other game folder opens the mount dialog (mounting one again
// brings its hidden versions back).
import type { FolderFound, ForeignView, LinkedRootView } from "../ipc/bindings";

export type FolderDialog =
  | { kind: "import"; instances: ForeignView[] }
  | { kind: "already"; root: LinkedRootView }
  | { kind: "mount"; root: LinkedRootView }
  | null;

export function folderDialogFor(found: FolderFound): FolderDialog {
  if (found.kind === "foreign") return { kind: "import", instances: found.instances ?? [] };
  if (!found.root) return null;
  if (found.linked === true && found.root.hidden === 0) return { kind: "already", root: found.root };
  return { kind: "mount", root: found.root };
}

// The instances of the import list that start chosen: those whose loader can be installed.
export const importable = (instances: ForeignView[]): string[] => instances.filter((i) => i.supported).map((i) => i.id);
