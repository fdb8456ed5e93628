// The launcher's own updates: the kind of copy (asked once), the offer of the last check, and the
// install with its download progress. Only an installed copy checks and installs; "updates.recheck"
// and "updates.signature_invalid" end an offer for good, every other install error may be retried.
import { create } from "zustand";
import i18n from "../i18n";
import {
  call,
  CommandError,
  commands,
  events,
  report,
  unwrap,
  userMessage,
  type UpdateMode,
  type UpdateOffer,
  type UpdateProgress,
} from "../ipc/bindings";
import { notify } from "./notify";

interface UpdatesState {
  mode: UpdateMode | null;
  offer: UpdateOffer | null;
  checking: boolean;
  installing: boolean;
  progress: UpdateProgress | null;
  loadMode(): Promise<UpdateMode | null>;
  check(manual: boolean): Promise<void>;
  install(): Promise<void>;
}

const FINAL = new Set(["updates.recheck", "updates.signature_invalid"]);

export const useUpdates = create<UpdatesState>((set, get) => ({
  mode: null,
  offer: null,
  checking: false,
  installing: false,
  progress: null,
  async loadMode() {
    if (get().mode) return get().mode;
    try {
      const mode = await call(commands.updatesMode());
      set({ mode });
      return mode;
    } catch (e) {
      report(e, "读取更新方式");
      return null;
    }
  },
  async check(manual) {
    if ((await get().loadMode()) !== "installed" || get().checking || get().installing) return;
    set({ checking: true });
    try {
      const offer = unwrap(await commands.updatesCheck());
      set({ offer });
      if (manual && !offer) notify.info(i18n.t("settings.update.upToDate"));
    } catch (e) {
      if (manual) notify.error(userMessage(e));
      else report(e, "自动检查更新");
    } finally {
      set({ checking: false });
    }
  },
  async install() {
    const offer = get().offer;
    if (!offer || get().installing) return;
    set({ installing: true, progress: null });
    const stop = await events.updateProgress.listen((p) => set({ progress: p }));
    try {
      // On success the launcher restarts into the new version; the reply may never come.
      unwrap(await commands.updatesInstall(offer.version));
    } catch (e) {
      if (e instanceof CommandError && FINAL.has(e.code)) set({ offer: null });
      notify.error(userMessage(e));
    } finally {
      stop();
      set({ installing: false });
    }
  },
}));
