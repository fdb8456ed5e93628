// The discover page's actions on cards that are no content: a modpack opens the import-pack dialog
// for its platform project (the instances page opens it on a pack file); a map installs into the target instance; a server is joined, brings
// the modpack it asks for, or is added to the target's multiplayer list. The target's server list
// is read when the target changes and counts what this page added.
import { create } from "zustand";
import i18n from "../i18n";
import { call, commands, reportAndShow, type ContentSource, type ProjectHit, type ServerJoin } from "../ipc/bindings";
import { safeLink } from "./discoverLogic";
import { useGame } from "./game";
import { holdsAddress, serverAction } from "./kindLogic";
import { notify } from "./notify";

// What the import-pack dialog installs: a platform project, and the server that asked for it.
export interface PackRequest {
  source: ContentSource;
  projectId: string;
  title: string;
  versionId: string | null;
  joinServer: ServerJoin | null;
}

interface KindStore {
  pack: PackRequest | null;
  // The import-pack dialog opened on a pack file of this computer.
  packFile: boolean;
  // Server addresses per instance id, as its list holds them.
  joined: Record<string, string[]>;
  // Maps whose page was opened for a download by hand, by entry key.
  manual: Record<string, true>;
  // A version id preselects that version in the dialog.
  openPack(hit: ProjectHit, versionId?: string | null): void;
  openPackFile(): void;
  closePack(): void;
  loadJoined(instanceId: string): Promise<void>;
  // Each throws its failure for the caller's busy hook.
  installMap(instanceId: string, hit: ProjectHit): Promise<void>;
  server(instanceId: string | null, hit: ProjectHit): Promise<void>;
}

export const useKinds = create<KindStore>((set, get) => ({
  pack: null,
  packFile: false,
  joined: {},
  manual: {},
  openPack(hit, versionId = null) {
    set({ pack: { source: hit.source, projectId: hit.projectId, title: hit.title, versionId, joinServer: null }, packFile: false });
  },
  openPackFile() {
    set({ pack: null, packFile: true });
  },
  closePack() {
    set({ pack: null, packFile: false });
  },
  async loadJoined(instanceId) {
    try {
      const list = await call(commands.serversList(instanceId));
      set((s) => ({ joined: { ...s.joined, [instanceId]: list.map((e) => e.address) } }));
    } catch (e) {
      reportAndShow(e, "读取实例的服务器列表");
    }
  },
  async installMap(instanceId, hit) {
    if (hit.manualOnly) {
      const url = safeLink(hit.pageUrl);
      if (!url) throw new Error(i18n.t("discoverKinds.noPage"));
      window.open(url, "_blank", "noopener,noreferrer");
      set((s) => ({ manual: { ...s.manual, [`${hit.source}:${hit.projectId}`]: true } }));
      notify.info(i18n.t("discover.mapManualOpened", { title: hit.title }));
      return;
    }
    await call(commands.mapsInstall(instanceId, hit.projectId, hit.title));
    notify.success(i18n.t("discover.mapStarted", { title: hit.title }));
  },
  async server(instanceId, hit) {
    const s = hit.server;
    if (!s) return;
    const joined = instanceId ? (get().joined[instanceId] ?? null) : null;
    const action = serverAction(hit, joined, !!instanceId);
    if (action === "join" && instanceId) {
      await useGame.getState().startGame({ instanceId, world: null, server: s.address.trim() });
      return;
    }
    if (action === "pack" && s.modpackVersion) {
      await call(commands.modpackInstall(s.modpackProject ?? hit.projectId, s.modpackVersion, hit.title, null, "modrinth",
        { name: hit.title, address: s.address.trim() }));
      notify.success(i18n.t("discover.serverPackStarted", { title: hit.title }));
      return;
    }
    if (action === "add" && instanceId) {
      await call(commands.serversAdd(instanceId, hit.title, s.address.trim()));
      set((st) => {
        const list = st.joined[instanceId] ?? [];
        return { joined: { ...st.joined, [instanceId]: holdsAddress(list, s.address) ? list : [s.address.trim(), ...list] } };
      });
      notify.success(i18n.t("discover.serverAdded", { title: hit.title }));
    }
  },
}));
