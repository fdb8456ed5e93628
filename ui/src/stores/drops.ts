// The drop store: files dropped on the launcher (or uploaded from the page in browser mode),
// following "files-reading", "file-drag-hover" and "files-dropped". A recognised drop opens the
// drop dialog, the modpack import or the folder dialogs (dropLogic.ts says which); a newer drop
// replaces the rows of the open dialog, whose old tokens the launcher has already forgotten.
import { create } from "zustand";
import i18n from "../i18n";
import { call, commands, events, report, type BundleRest, type DropItem, type FilesDropped } from "../ipc/bindings";
import { notify } from "./notify";
import { routeDrop, tokensToDiscard } from "./dropLogic";
import { useClaims } from "./claims";
import { showFolder } from "./folders";

interface DropStore {
  items: DropItem[] | null;
  pack: string | null;
  rests: BundleRest[];
  hovering: boolean;
  reading: boolean;
  // Raised with each drop that reaches the dialog: the dialog starts afresh on a change.
  serial: number;
  // Closes the item list; `used` are the tokens the install took (the rest go back).
  close(used?: ReadonlySet<string>): void;
  // The modpack was taken by the import dialog (or given back by it).
  takePack(): string | null;
}


function discard(tokens: string[], context: string) {
  if (tokens.length === 0) return;
  call(commands.dropsDiscard(tokens)).catch((e) => report(e, context));
}

export const useDrops = create<DropStore>((set, get) => ({
  items: null,
  pack: null,
  rests: [],
  hovering: false,
  reading: false,
  serial: 0,
  close(used = new Set()) {
    discard(tokensToDiscard(get().items, used), "丢掉拖进来的文件");
    set({ items: null, rests: [] });
  },
  takePack() {
    const pack = get().pack;
    set({ pack: null });
    return pack;
  },
}));

export function applyDrop(drop: FilesDropped) {
  const out = routeDrop(drop);
  useDrops.setState({ reading: false });
  if (out.discardSkins.length) {
    discard(out.discardSkins, "丢掉拖进来的皮肤");
    notify.info(i18n.t("skin.official"));
  }
  if (out.discardPacks.length) {
    discard(out.discardPacks, "丢掉多的整合包");
    notify.info(i18n.t("drop.onePack"));
  }
  if (out.folder) {
    discard(out.discardFolder, "丢掉拖进来的文件");
    showFolder(out.folder);
  }
  if (out.pack) useDrops.setState({ pack: out.pack });
  // Each drop replaces the launcher's list, so an open dialog's rows are gone whatever this drop
  // opens: its rows are replaced (or closed) and its tokens are not sent again.
  useDrops.setState((s) => ({ items: out.items, rests: out.rests, serial: s.serial + 1 }));
}

export async function subscribeDrops(): Promise<() => void> {
  const offs: Array<() => void> = [];
  offs.push(await events.filesDropped.listen(applyDrop));
  offs.push(await events.filesReading.listen((on) => useDrops.setState({ reading: on })));
  offs.push(
    await events.fileDragHover.listen((on) => {
      useDrops.setState({ hovering: on });
      // Files dragged over the window go to an open claim: its dialog shows where they land.
      if (on && useClaims.getState().shown === null) useClaims.getState().openLast();
    }),
  );
  try {
    await call(commands.dropsShellReady());
  } catch (e) {
    report(e, "读取关联的整合包");
  }
  return () => offs.forEach((off) => off());
}
