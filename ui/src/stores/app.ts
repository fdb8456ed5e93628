// The application store: launcher information, the settings record, and the shell's UI state.
import { create } from "zustand";
import { call, commands, report, reportAndShow, unwrap, type AppInfo, type GameDirInfo, type Settings } from "../ipc/bindings";
import { currentConnection, type Connection } from "../ipc/transport";
import { PREF, readPref, writePref } from "../prefs";
import i18n from "../i18n";
import { localText } from "../i18n/localText";
import { notify } from "./notify";

export type SettingsSection = "appearance" | "game" | "sync" | "java" | "worlds" | "download" | "accounts" | "about";
export const SETTINGS_SECTIONS: SettingsSection[] = ["appearance", "game", "sync", "java", "worlds", "download", "accounts", "about"];

export interface Backdrop {
  url: string;
  kind: string;
  fit: string;
}

interface AppStore {
  info: AppInfo | null;
  settings: Settings | null;
  gameDir: GameDirInfo | null;
  booted: boolean;
  lowEnd: boolean | null;
  settingsSection: SettingsSection | null;
  settingsFocusId: string | null;
  paletteOpen: boolean;
  pageTitle: string;
  backdrop: Backdrop | null;
  windowProgress: number | null;
  // The channel to the launcher, as the status card shows it.
  connection: Connection;
  // Counts saved settings records, so fields show the saved (normalised) value again.
  settingsVersion: number;
  // The palette's text, kept here so that keys typed while it opens are not lost.
  paletteQuery: string;

  boot(): Promise<void>;
  loadDetails(): Promise<void>;
  chooseGameDir(): Promise<void>;
  // Applies `change` to the settings the launcher holds now and saves them; the shown copy has the
  // change at once. Writes go one at a time, each read fresh, so a setting another command
  // changed meanwhile (the backup or claim folder, a network quick fix) is never written back
  // with its old value. The saved record, or null when the save was refused (already reported).
  saveSettings(change: (draft: Settings) => void): Promise<Settings | null>;
  // Reads the settings again (after a command other than settings_set changed them).
  reloadSettings(): Promise<void>;
  openSettings(section?: SettingsSection, focusId?: string | null): void;
  closeSettings(): void;
  clearFocus(): void;
  setPageTitle(title: string): void;
  setBackdrop(b: Backdrop | null): void;
  setPaletteOpen(open: boolean): void;
  setLowEnd(v: boolean): void;
}

// The low-end mark kept with the interface's preferences (read again once they are loaded).
export function readLowEnd(): boolean | null {
  const v = readPref(PREF.lowEnd);
  return v === "1" ? true : v === "0" ? false : null;
}

// The settings writes and reloads, one after the other.
let settingsChain: Promise<unknown> = Promise.resolve();
let settingsWrites = 0;
function inSettingsOrder<T>(work: () => Promise<T>): Promise<T> {
  const next = settingsChain.then(work, work);
  settingsChain = next.catch(() => undefined);
  return next;
}

export const useApp = create<AppStore>((set, get) => ({
  info: null,
  settings: null,
  gameDir: null,
  booted: false,
  lowEnd: readLowEnd(),
  settingsSection: null,
  settingsFocusId: null,
  paletteOpen: false,
  pageTitle: "",
  backdrop: null,
  windowProgress: null,
  connection: currentConnection(),
  settingsVersion: 0,
  paletteQuery: "",

  async boot() {
    try {
      set({ settings: await call(commands.settingsGet()) });
    } catch (e) {
      reportAndShow(e, "启动器初始化");
    } finally {
      set({ booted: true });
    }
  },

  async loadDetails() {
    try {
      const [info, gameDir] = await Promise.all([call(commands.appInfo()), call(commands.gameDirInfo())]);
      set({ info, gameDir: get().gameDir ?? gameDir });
      // Told once: where the earlier data is and why it was not moved in; it stays until closed.
      if (info.earlierData) notify.info(localText(i18n.t, info.earlierData.text, info.earlierData.words), null);
      // Told once each: an old instance's folder its move could not remove, and where it moved.
      for (const left of info.oldFoldersLeft ?? []) notify.info(localText(i18n.t, left.text, left.words), null);
    } catch (e) {
      report(e, "读取应用环境信息");
    }
  },

  async chooseGameDir() {
    try {
      const chosen = await call(commands.gameDirChoose());
      if (!chosen) return;
      set({ gameDir: chosen, settings: await call(commands.settingsGet()) });
    } catch (e) {
      reportAndShow(e, "更换游戏目录");
    }
  },

  saveSettings(change) {
    const shown = get().settings;
    if (shown) {
      const optimistic = structuredClone(shown);
      change(optimistic);
      set({ settings: optimistic });
    }
    settingsWrites += 1;
    return inSettingsOrder(async () => {
      let saved: Settings | null = null;
      try {
        const draft = structuredClone(await call(commands.settingsGet()));
        change(draft);
        saved = unwrap(await commands.settingsSet(draft));
      } catch (e) {
        reportAndShow(e, "保存设置");
      }
      settingsWrites -= 1;
      // The shown copy keeps the changes still on their way; the last write shows what was saved.
      if (settingsWrites === 0) {
        const now = saved ?? (await call(commands.settingsGet()).catch(() => null));
        if (now) set({ settings: now });
        set({ settingsVersion: get().settingsVersion + 1 });
      }
      return saved;
    });
  },

  reloadSettings() {
    return inSettingsOrder(async () => {
      try {
        const now = await call(commands.settingsGet());
        if (settingsWrites === 0) set({ settings: now, settingsVersion: get().settingsVersion + 1 });
      } catch (e) {
        reportAndShow(e, "读取设置");
      }
    });
  },

  openSettings(section = "appearance", focusId = null) {
    set({ settingsSection: section, settingsFocusId: focusId, paletteOpen: false });
  },
  closeSettings() {
    set({ settingsSection: null, settingsFocusId: null });
  },
  clearFocus() {
    set({ settingsFocusId: null });
  },
  setPageTitle(title) {
    set({ pageTitle: title });
  },
  setBackdrop(b) {
    const cur = get().backdrop;
    if (cur?.url === b?.url && cur?.kind === b?.kind && cur?.fit === b?.fit) return;
    set({ backdrop: b });
  },
  setPaletteOpen(open) {
    set(open ? { paletteOpen: true, paletteQuery: "" } : { paletteOpen: false });
  },
  setLowEnd(v) {
    writePref(PREF.lowEnd, v ? "1" : "0");
    set({ lowEnd: v });
  },
}));

// Low-end judgement from the thread count, the memory and the graphics renderer.
export function judgeLowEnd(threads: number, memoryMb: number | null, renderer: string | null): boolean {
  if (renderer === null) return true;
  const r = renderer.toLowerCase();
  if (["swiftshader", "basic render", "llvmpipe", "software", "softpipe"].some((s) => r.includes(s))) return true;
  if (memoryMb !== null && memoryMb < 6144) return true;
  return threads <= 4 && memoryMb !== null && memoryMb <= 8192;
}

// The context only names the renderer: one pixel without multisampling, depth or stencil buffers,
// given back as soon as the name is read.
export function graphicsRenderer(): string | null {
  try {
    const canvas = document.createElement("canvas");
    canvas.width = 1;
    canvas.height = 1;
    const attrs: WebGLContextAttributes = { alpha: false, antialias: false, depth: false, stencil: false };
    const gl = (canvas.getContext("webgl", attrs) ?? canvas.getContext("experimental-webgl", attrs)) as WebGLRenderingContext | null;
    if (!gl) return null;
    const ext = gl.getExtension("WEBGL_debug_renderer_info");
    const name = ext ? gl.getParameter(ext.UNMASKED_RENDERER_WEBGL) : gl.getParameter(gl.RENDERER);
    gl.getExtension("WEBGL_lose_context")?.loseContext();
    return typeof name === "string" ? name : null;
  } catch {
    return null;
  }
}
