// The folder store: a recognised game folder of another launcher waiting to be mounted (with what
// to run once it is), and a list of other launchers' instances waiting for import. The guide, the
// settings and dropped folders all open the folder dialogs through `showFolder`.
import { create } from "zustand";
import i18n from "../i18n";
import { call, commands, reportAndShow, type FolderFound, type ForeignView, type LinkedRootView } from "../ipc/bindings";
import { notify } from "./notify";
import { useGame } from "./game";
import { folderDialogFor } from "./foldersLogic";
import { rootName } from "../i18n/folderText";

interface FolderStore {
  gameRoot: { root: LinkedRootView; after: (() => void) | null } | null;
  foreign: ForeignView[] | null;
  busy: boolean;
  show(found: FolderFound, after?: (() => void) | null): void;
  openImportList(): Promise<void>;
  pickForeign(): Promise<void>;
  mount(): Promise<void>;
  importChosen(ids: string[]): Promise<void>;
  closeMount(): void;
  closeImport(): void;
}

export const useFolders = create<FolderStore>((set, get) => ({
  gameRoot: null,
  foreign: null,
  busy: false,

  show(found, after = null) {
    const dialog = folderDialogFor(found);
    if (!dialog) return;
    if (dialog.kind === "import") set({ foreign: dialog.instances });
    else if (dialog.kind === "mount") set({ gameRoot: { root: dialog.root, after } });
    else {
      notify.info(i18n.t("linked.already", { name: rootName(i18n.t, dialog.root) }));
      after?.();
    }
  },

  // The instances in other launchers' default places.
  async openImportList() {
    set({ busy: true });
    try {
      set({ foreign: await call(commands.foreignList()) });
    } catch (e) {
      reportAndShow(e, "找别的启动器的实例");
    } finally {
      set({ busy: false });
    }
  },

  // A folder chosen by the player: its instances join the list, a game folder asks to be mounted.
  async pickForeign() {
    set({ busy: true });
    try {
      const found = await call(commands.foreignPick());
      if (!found) return;
      if (found.kind === "foreign") {
        const listed = get().foreign ?? [];
        const ids = new Set(listed.map((f) => f.id));
        set({ foreign: [...listed, ...(found.instances ?? []).filter((f) => !ids.has(f.id))] });
      } else {
        get().show(found);
      }
    } catch (e) {
      reportAndShow(e, "选别的启动器的实例文件夹");
    } finally {
      set({ busy: false });
    }
  },

  async mount() {
    const waiting = get().gameRoot;
    if (!waiting || get().busy) return;
    set({ busy: true });
    try {
      const view = await call(commands.linkedRootsAdd(waiting.root.id));
      set({ gameRoot: null });
      notify.success(i18n.t("linked.mounted", { name: rootName(i18n.t, view), count: view.versions }));
      void useGame.getState().refreshInstances();
      waiting.after?.();
    } catch (e) {
      reportAndShow(e, "挂上别的启动器的目录");
    } finally {
      set({ busy: false });
    }
  },

  // Each chosen instance becomes an import job; the task center shows the last one.
  async importChosen(ids) {
    if (get().busy || ids.length === 0) return;
    set({ busy: true });
    let last: string | null = null;
    for (const id of ids) {
      try {
        last = await call(commands.foreignImport(id));
      } catch (e) {
        reportAndShow(e, "导入别的启动器的实例");
      }
    }
    set({ busy: false, foreign: null });
    if (last) useGame.getState().setTasksOpen(true, last);
  },

  closeMount: () => set({ gameRoot: null }),
  closeImport: () => set({ foreign: null }),
}));

// The entry the drop store and the pickers use: opens the dialog a recognised folder needs.
export function showFolder(found: FolderFound, after?: (() => void) | null): void {
  useFolders.getState().show(found, after);
}
