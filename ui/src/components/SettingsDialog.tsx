import { useEffect, useLayoutEffect, useMemo, useRef, useState, type ReactNode } from "react";
import { useTranslation } from "react-i18next";
import type { TFunction } from "i18next";
import { call, commands, reportAndShow, unwrap, type Settings } from "../ipc/bindings";
import type { LanguageChoice } from "../i18n";
import { setLanguageChoice, storedChoice } from "../i18n/choice";
import { PREF, readPref, writePref } from "../prefs";
import { SETTINGS_SECTIONS, useApp, type SettingsSection } from "../stores/app";
import { notify } from "../stores/notify";
import { shownText } from "../i18n/localText";
import { useUpdates } from "../stores/updates";
import { useAccounts } from "../stores/accounts";
import { playSound } from "../stores/sound";
import { isPublicHttpsAddress } from "../publicAddress";
import { editedProxy, typedPort } from "../stores/proxyForm";
import { ClaimFolderRow, GameDirRow } from "./settings/FolderRows";
import BackupFolderRow from "./settings/BackupFolderRow";
import JavaList from "./settings/JavaList";
import MemoryBar from "./settings/MemoryBar";
import NetworkDiagnostics from "./settings/NetworkDiagnostics";
import { StorageUsage, UnusedVersions } from "./settings/StorageTools";
import SyncPage from "./settings/sync/SyncPage";
import LinkedFolders from "./settings/LinkedFolders";
import { useOnboarding } from "../stores/onboarding";
import { useLayer } from "./layers";

type Update = (change: (draft: Settings) => void) => void;

interface Ctx {
  s: Settings;
  update: Update;
  t: TFunction;
  lowEnd: boolean | null;
}

interface Item {
  id: string;
  section: SettingsSection;
  label: string;
  keywords: string;
  advanced?: boolean;
  render: (ctx: Ctx) => ReactNode;
}

function Toggle({ id, checked, onChange }: { id: string; checked: boolean; onChange: (v: boolean) => void }) {
  return (
    <label className="switch">
      <input id={id} type="checkbox" role="switch" checked={checked} onChange={(e) => onChange(e.target.checked)} />
      <span className="switch-track" aria-hidden="true" />
    </label>
  );
}

function Select<T extends string>({
  id,
  value,
  options,
  onChange,
  label,
}: {
  id: string;
  value: T;
  options: { value: T; label: string }[];
  onChange: (v: T) => void;
  // The control's accessible name when no label element names it.
  label?: string;
}) {
  return (
    <select id={id} value={value} aria-label={label} onChange={(e) => onChange(e.target.value as T)}>
      {options.map((o) => (
        <option key={o.value} value={o.value}>
          {o.label}
        </option>
      ))}
    </select>
  );
}

// A text or number field that saves when it loses focus or Enter is pressed. After every save it
// shows the value as saved (the launcher may have pulled it into range), never the typed text.
// A long explanation goes below the field as `hint`, where it is never cut.
function Field({
  id,
  value,
  onCommit,
  type = "text",
  placeholder,
  hint,
  width,
  label,
}: {
  id: string;
  value: string;
  onCommit: (v: string) => void;
  type?: "text" | "number";
  placeholder?: string;
  hint?: string;
  width?: string;
  // The control's accessible name when no label element names it.
  label?: string;
}) {
  const version = useApp((s) => s.settingsVersion);
  const [draft, setDraft] = useState(value);
  // Typed since the field last showed a saved value: a save of another setting that lands
  // meanwhile leaves what is being typed alone.
  const editing = useRef(false);
  useEffect(() => {
    if (!editing.current) setDraft(value);
  }, [value, version]);
  const commit = () => {
    editing.current = false;
    if (draft !== value) onCommit(draft);
  };
  const input = (
    <input
      id={id}
      type={type}
      value={draft}
      placeholder={placeholder}
      aria-label={label}
      className={width ? undefined : "wide"}
      style={width ? { width } : undefined}
      onChange={(e) => {
        editing.current = true;
        setDraft(e.target.value);
      }}
      onBlur={commit}
      onKeyDown={(e) => {
        if (e.key === "Enter") commit();
      }}
    />
  );
  if (!hint) return input;
  return (
    <span className="field-with-hint">
      {input}
      <small className="hint muted">{hint}</small>
    </span>
  );
}

function opts<T extends string>(t: TFunction, prefix: string, values: readonly T[]) {
  return values.map((v) => ({ value: v, label: t(`${prefix}.${v}`) }));
}

function intOr(text: string, fallback: number): number {
  const n = Number(text.trim());
  return Number.isInteger(n) && n >= 0 ? n : fallback;
}

function LanguageRow({ t }: { t: TFunction }) {
  const [choice, setChoice] = useState<LanguageChoice>(storedChoice());
  return (
    <Select
      id="setting-lang"
      value={choice}
      options={[
        { value: "system", label: t("language.system") },
        { value: "zh-CN", label: t("language.zh") },
        { value: "en", label: t("language.en") },
      ]}
      onChange={(v) => {
        setChoice(v);
        void setLanguageChoice(v);
      }}
    />
  );
}

function SoundRow() {
  const [on, setOn] = useState(readPref(PREF.soundEffects) === "1");
  return (
    <Toggle
      id="setting-sound"
      checked={on}
      onChange={(v) => {
        setOn(v);
        writePref(PREF.soundEffects, v ? "1" : "0");
        if (v) playSound("toggle");
      }}
    />
  );
}

function ProxyRow({ s, update, t }: Ctx) {
  const proxy = s.download.proxy;
  const version = useApp((st) => st.settingsVersion);
  const [mode, setMode] = useState(proxy.mode);
  const [scheme, setScheme] = useState(proxy.scheme);
  const [host, setHost] = useState(proxy.host);
  const [port, setPort] = useState(String(proxy.port));
  // Changed here and not saved yet: a save of another setting leaves the form as it is.
  const editing = useRef(false);
  const edited = <T,>(set: (v: T) => void) => (v: T) => {
    editing.current = true;
    set(v);
  };
  // After every save the fields show what was saved, not what was typed.
  useEffect(() => {
    if (editing.current) return;
    setMode(proxy.mode);
    setScheme(proxy.scheme);
    setHost(proxy.host);
    setPort(String(proxy.port));
  }, [proxy.mode, proxy.scheme, proxy.host, proxy.port, version]);
  const saveCustom = async () => {
    if (!host.trim()) {
      notify.error(t("settings.proxyHostRequired"));
      return;
    }
    const given = port.trim();
    const { valid } = typedPort(port, proxy.port);
    editing.current = false;
    const saved = await useApp.getState().saveSettings((draft) => {
      draft.download.proxy = editedProxy("custom", scheme, host, port, proxy);
    });
    if (!saved) return;
    // Say why a value changed; the fields already show the saved ones.
    if (!valid) notify.info(t("settings.proxyPortInvalid", { given, used: saved.download.proxy.port }), 8000);
    else if (saved.download.proxy.host !== host.trim()) {
      notify.info(t("settings.proxyHostChanged", { host: saved.download.proxy.host }), 8000);
    } else notify.success(t("settings.proxySaved"));
  };
  const [testing, setTesting] = useState(false);
  const test = async () => {
    setTesting(true);
    try {
      const r = await call(commands.netTestProxy(editedProxy(mode, scheme, host, port, proxy)));
      // What was tested, and through what: "follow the system" without a system proxy goes direct.
      let target: string = r.testedUrl;
      try {
        target = new URL(r.testedUrl).host;
      } catch {
        /* the address as it is */
      }
      const error = r.error != null ? shownText(t, r.errorText, r.error) : r.httpStatus !== null ? `HTTP ${r.httpStatus}` : "";
      if (r.noSystemProxy) {
        if (r.ok) notify.success(t("proxyForm.noSystemProxyOk", { host: target, ms: r.latencyMs ?? "?" }));
        else notify.error(t("proxyForm.noSystemProxyFailed", { host: target, error }));
      } else if (r.ok) notify.success(t("proxyForm.testOk", { host: target, ms: r.latencyMs ?? "?" }));
      else notify.error(t("proxyForm.testFailed", { host: target, error }));
    } catch (e) {
      reportAndShow(e, "测试代理连接");
    } finally {
      setTesting(false);
    }
  };
  return (
    <div className="stack">
      <Select
        id="setting-proxy-mode"
        label={t("settings.proxy")}
        value={mode}
        options={opts(t, "proxyMode", ["system", "direct", "custom"] as const)}
        onChange={(v) => {
          setMode(v);
          editing.current = v === "custom";
          if (v !== "custom") {
            update((d) => {
              d.download.proxy.mode = v;
            });
            notify.success(t("settings.proxySaved"));
          }
        }}
      />
      {mode === "custom" && (
        <div className="inline-form">
          <Select
            id="setting-proxy-scheme"
            label={t("proxyForm.scheme")}
            value={scheme}
            options={[
              { value: "http", label: "HTTP" },
              { value: "socks5", label: "SOCKS5" },
            ]}
            onChange={edited(setScheme)}
          />
          <input id="setting-proxy-host" placeholder={t("proxyForm.host")} value={host} onChange={(e) => edited(setHost)(e.target.value)} />
          <input id="setting-proxy-port" placeholder={t("proxyForm.port")} value={port} inputMode="numeric" style={{ width: "6em" }}
            onChange={(e) => edited(setPort)(e.target.value)} />
          <button type="button" className="button" id="setting-proxy-save" onClick={() => void saveCustom()}>
            {t("proxyForm.save")}
          </button>
        </div>
      )}
      <button type="button" className="button small" id="setting-proxy-test" disabled={testing || (mode === "custom" && !host.trim())} onClick={() => void test()}>
        {testing ? t("net.checking") : t("proxyForm.test")}
      </button>
    </div>
  );
}

function SpeedLimitRow({ s, update, t }: Ctx) {
  const kib = s.download.speedLimitKibPerSec;
  const apply = (v: number) =>
    update((d) => {
      d.download.speedLimitKibPerSec = v;
    });
  return (
    <div className="inline-form">
      {[0, 5120, 10240, 20480].map((v) => (
        <button key={v} type="button" className={`chip${kib === v ? " active" : ""}`} onClick={() => apply(v)}>
          {v === 0 ? t("speedLimit.none") : t("speedLimit.mbps", { n: v / 1024 })}
        </button>
      ))}
      <Field
        id="setting-speed-limit"
        type="number"
        width="10em"
        placeholder={t("speedLimit.custom")}
        value={kib === 0 ? "" : String(Math.round((kib / 1024) * 100) / 100)}
        onCommit={(text) => {
          const mb = Number(text);
          apply(!(mb > 0) ? 0 : Math.min(1048576, Math.max(128, Math.round(mb * 1024))));
        }}
      />
    </div>
  );
}

function ProfileRow({ t }: { t: TFunction }) {
  const [busy, setBusy] = useState(false);
  const run = async (kind: "export" | "import") => {
    setBusy(true);
    try {
      if (kind === "export") {
        if (unwrap(await commands.settingsExport())) notify.success(t("settings.storage.exported"));
      } else {
        const imported = unwrap(await commands.settingsImport());
        if (imported) {
          useApp.setState({ settings: imported });
          notify.success(t("settings.storage.imported"));
        }
      }
    } catch (e) {
      reportAndShow(e, kind === "export" ? "导出偏好设置" : "导入偏好设置");
    } finally {
      setBusy(false);
    }
  };
  return (
    <div className="inline-form">
      <button type="button" className="button" disabled={busy} onClick={() => void run("export")}>
        {t("settings.storage.export")}
      </button>
      <button type="button" className="button" disabled={busy} onClick={() => void run("import")}>
        {t("settings.storage.import")}
      </button>
    </div>
  );
}

function buildItems(t: TFunction): Item[] {
  const toggle = (id: string, get: (s: Settings) => boolean, set: (d: Settings, v: boolean) => void) =>
    function ToggleRow({ s, update }: Ctx) {
      return <Toggle id={`setting-${id}`} checked={get(s)} onChange={(v) => update((d) => set(d, v))} />;
    };
  const items: Item[] = [
    { id: "lang", section: "appearance", label: "language.title", keywords: "language yuyan 英文 中文", render: (c) => <LanguageRow t={c.t} /> },
    {
      id: "theme", section: "appearance", label: "settings.theme", keywords: "theme dark light 深色 浅色",
      render: ({ s, update, t }) => (
        <Select id="setting-theme" value={s.appearance.theme} options={opts(t, "theme", ["system", "light", "dark"] as const)}
          onChange={(v) => update((d) => { d.appearance.theme = v; })} />
      ),
    },
    {
      id: "accent", section: "appearance", label: "accent.label", keywords: "accent color 配色 主题色",
      render: ({ s, update, t }) => (
        <div className="stack">
          <label className="check">
            <input id="setting-accent-follow" type="checkbox" checked={s.appearance.accentFollowWorld}
              onChange={(e) => update((d) => { d.appearance.accentFollowWorld = e.target.checked; })} />
            {t("accent.followWorld")}
          </label>
          {!s.appearance.accentFollowWorld && (
            <input id="setting-accent-hue" type="range" min={0} max={360} step={1} aria-label={t("accent.hue")}
              value={s.appearance.accentHue}
              onChange={(e) => update((d) => { d.appearance.accentHue = Number(e.target.value); })} />
          )}
        </div>
      ),
    },
    {
      id: "effects", section: "appearance", label: "settings.effects", keywords: "effects lite rich 流畅 精美 动效",
      render: ({ s, update, t, lowEnd }) => (
        <Select id="setting-effects" value={s.appearance.effects}
          options={[
            { value: "auto", label: lowEnd === null ? t("effects.auto") : t("effects.autoHint", { level: t(lowEnd ? "effects.lite" : "effects.rich") }) },
            { value: "lite", label: t("effects.lite") },
            { value: "rich", label: t("effects.rich") },
          ]}
          onChange={(v) => update((d) => { d.appearance.effects = v; })} />
      ),
    },
    { id: "motion", section: "appearance", label: "settings.reduceMotion", keywords: "motion animation 动画",
      render: toggle("motion", (s) => s.appearance.reduceMotion, (d, v) => { d.appearance.reduceMotion = v; }) },
    { id: "sound", section: "appearance", label: "settings.soundEffects", keywords: "sound audio 声音 提示音", render: () => <SoundRow /> },
    { id: "autocover", section: "appearance", label: "settings.autoCover", keywords: "cover screenshot 截图 封面",
      render: toggle("autocover", (s) => s.appearance.autoCover, (d, v) => { d.appearance.autoCover = v; }) },
    {
      id: "gamelang", section: "game", label: "settings.defaultGameLanguage", keywords: "language options zh_cn en_us 游戏语言",
      render: ({ s, update, t }) => (
        <Select id="setting-gamelang" value={s.game.defaultLanguage}
          options={opts(t, "gameLanguage", ["followLauncher", "gameDefault", "zhCn", "zhTw", "enUs", "jaJp"] as const)}
          onChange={(v) => update((d) => { d.game.defaultLanguage = v; })} />
      ),
    },
    {
      id: "afterlaunch", section: "game", label: "settings.afterLaunch", keywords: "minimize release webview 最小化 释放界面 托盘",
      render: ({ s, update, t }) => (
        <Select id="setting-afterlaunch" value={s.game.afterLaunch} options={opts(t, "afterLaunch", ["keep", "minimize", "release"] as const)}
          onChange={(v) => update((d) => { d.game.afterLaunch = v; d.game.releaseWebviewWhilePlaying = v === "release"; })} />
      ),
    },
    { id: "refocus", section: "game", label: "settings.refocusOnExit", keywords: "focus window exit 退出 恢复 聚焦",
      render: toggle("refocus", (s) => s.game.refocusOnExit, (d, v) => { d.game.refocusOnExit = v; }) },
    {
      id: "memory", section: "game", label: "memory.settings.mode", keywords: "memory ram xmx 内存 内存优化",
      render: ({ s, update, t }) => (
        <div className="inline-form">
          <Select id="setting-memory-mode" label={t("memory.settings.mode")} value={s.game.memoryAuto ? "auto" : "manual"}
            options={[{ value: "auto", label: t("memory.settings.auto") }, { value: "manual", label: t("memory.settings.manual") }]}
            onChange={(v) => update((d) => { d.game.memoryAuto = v === "auto"; })} />
          {!s.game.memoryAuto && (
            <Field id="setting-memory-mb" type="number" width="7em" value={String(s.game.maxMemoryMb)}
              onCommit={(v) => update((d) => { d.game.maxMemoryMb = intOr(v, d.game.maxMemoryMb); })} />
          )}
          <MemoryBar />
        </div>
      ),
    },
    { id: "gpu", section: "game", label: "memory.gpu.label", keywords: "gpu graphics 独显 显卡",
      render: toggle("gpu", (s) => s.game.highPerformanceGpu, (d, v) => { d.game.highPerformanceGpu = v; }) },
    {
      id: "window", section: "game", label: "window.label", keywords: "window resolution maximized fullscreen 分辨率 最大化 全屏",
      render: ({ s, update, t }) => (
        <div className="inline-form">
          <Select id="setting-window-mode" label={t("window.label")} value={s.game.window.mode}
            options={opts(t, "window.mode", ["default", "custom", "maximized", "fullscreen"] as const)}
            onChange={(v) => update((d) => { d.game.window.mode = v; })} />
          {s.game.window.mode === "custom" && (
            <>
              <Field id="setting-window-width" type="number" width="6em" value={String(s.game.window.width)}
                onCommit={(v) => update((d) => { d.game.window.width = intOr(v, d.game.window.width); })} />
              <span>×</span>
              <Field id="setting-window-height" type="number" width="6em" value={String(s.game.window.height)}
                onCommit={(v) => update((d) => { d.game.window.height = intOr(v, d.game.window.height); })} />
            </>
          )}
        </div>
      ),
    },
    { id: "linked", section: "game", label: "linked.group", keywords: "pcl hmcl minecraft 关联 目录", render: () => <LinkedFolders /> },
    {
      id: "windowTitle", section: "game", label: "settings.advanced.windowTitle", keywords: "window title 窗口标题 自定义标题 高级",
      render: ({ s, update, t }) => (
        <Field id="setting-window-title" label={t("settings.advanced.windowTitle")} value={s.game.customWindowTitle} hint={t("settings.advanced.windowTitleHint")}
          onCommit={(v) => update((d) => { d.game.customWindowTitle = v; })} />
      ),
    },
    {
      id: "hooks", section: "game", label: "settings.advanced.preLaunchHook", keywords: "hook pre post script command 启动前 退出后 钩子 命令 脚本 高级",
      render: ({ s, update, t }) => (
        <div className="stack">
          <Field id="setting-hook-pre" value={s.game.hooks.preLaunch} placeholder={t("settings.advanced.preLaunchHook")}
            onCommit={(v) => update((d) => { d.game.hooks.preLaunch = v; })} />
          <Field id="setting-hook-post" value={s.game.hooks.postExit} placeholder={t("settings.advanced.postExitHook")}
            onCommit={(v) => update((d) => { d.game.hooks.postExit = v; })} />
        </div>
      ),
    },
    { id: "discordRpc", section: "game", label: "settings.advanced.discordRpc", keywords: "discord rpc presence 活动状态 游玩状态 高级",
      render: toggle("discordRpc", (s) => s.game.discordRpc, (d, v) => { d.game.discordRpc = v; }) },
    {
      id: "sync", section: "sync", label: "settings.syncPage.enabled",
      keywords: "sync instance options servers resourcepacks shaderpacks command hotbar 实例同步 同步 按键 服务器 通用资源包 光影 命令记录 创造 物品栏",
      render: ({ s, update, t }) => (
        <div className="stack">
          <Toggle id="setting-sync" checked={s.sync.enabled} onChange={(v) => update((d) => { d.sync.enabled = v; })} />
          {s.sync.enabled &&
            (["options", "servers", "resourcePacks", "shaderPacks", "commandHistory", "hotbar"] as const).map((k) => (
              <label key={k} className="check">
                <input id={`setting-sync-${k}`} type="checkbox" checked={s.sync[k]} onChange={(e) => update((d) => { d.sync[k] = e.target.checked; })} />
                {t(`settings.syncPage.${k}`)}
              </label>
            ))}
          {s.sync.enabled && s.sync.options && (
            <div className="inline-form sync-categories">
              <span className="muted">{t("settings.syncPage.categories")}</span>
              {(["keybinds", "audio", "video", "accessibility"] as const).map((k) => (
                <label key={k} className="check">
                  <input id={`setting-sync-category-${k}`} type="checkbox" checked={s.sync.optionsCategories[k]}
                    onChange={(e) => update((d) => { d.sync.optionsCategories[k] = e.target.checked; })} />
                  {t(`settings.syncPage.category.${k}`)}
                </label>
              ))}
            </div>
          )}
        </div>
      ),
    },
    { id: "java", section: "java", label: "java.list.title", keywords: "java jdk jre runtime 运行时", render: () => <JavaList /> },
    {
      id: "jvmargs", section: "java", label: "java.args.group", keywords: "jvm gc zgc args 参数 垃圾回收 环境变量",
      render: ({ s, update, t }) => (
        <div className="stack">
          <Select id="setting-gc" label={t("java.args.gc")} value={s.game.gcPreset} options={opts(t, "java.gc", ["auto", "zgc", "off"] as const)}
            onChange={(v) => update((d) => { d.game.gcPreset = v; })} />
          <Field id="setting-jvm-args" value={s.game.jvmArgs} placeholder={t("java.args.jvm")} onCommit={(v) => update((d) => { d.game.jvmArgs = v; })} />
          <Field id="setting-game-args" value={s.game.gameArgs} placeholder={t("java.args.game")} onCommit={(v) => update((d) => { d.game.gameArgs = v; })} />
        </div>
      ),
    },
    { id: "gamedir", section: "worlds", label: "settings.gameDir", keywords: "directory folder path 游戏目录 路径 文件夹", render: () => <GameDirRow /> },
    { id: "storage", section: "worlds", label: "settings.storage.usageGroup", keywords: "disk space cache clean 空间 清理 缓存", render: () => <StorageUsage /> },
    { id: "unused", section: "worlds", label: "settings.storage.unusedLabel", keywords: "versions clean 闲置版本 残留", render: () => <UnusedVersions /> },
    {
      id: "backup", section: "worlds", label: "settings.autoBackup", keywords: "world save backup dir 世界 存档 自动备份 备份目录",
      render: ({ s, update, t }) => (
        <div className="stack">
          <div className="inline-form">
            <Toggle id="setting-backup" checked={s.worlds.autoBackup} onChange={(v) => update((d) => { d.worlds.autoBackup = v; })} />
            {s.worlds.autoBackup && (
              <label className="check">
                {t("settings.keepBackups")}
                <Field id="setting-keep-backups" type="number" width="4em" value={String(s.worlds.keepBackups)}
                  onCommit={(v) => update((d) => { d.worlds.keepBackups = intOr(v, d.worlds.keepBackups); })} />
              </label>
            )}
          </div>
          <BackupFolderRow />
        </div>
      ),
    },
    { id: "profile", section: "worlds", label: "settings.storage.profileLabel", keywords: "export import json 导出 导入 迁移", render: (c) => <ProfileRow t={c.t} /> },
    {
      id: "platform", section: "download", label: "settings.preferredPlatform", keywords: "modrinth curseforge 平台 前置",
      render: ({ s, update, t }) => (
        <Select id="setting-platform" value={s.download.preferredPlatform} options={opts(t, "platform", ["modrinth", "curseForge"] as const)}
          onChange={(v) => update((d) => { d.download.preferredPlatform = v; })} />
      ),
    },
    { id: "curseforgeKey", section: "download", label: "settings.curseforgeKey.label", keywords: "curseforge api key 密钥 QORN_CURSEFORGE_KEY",
      render: (c) => <CurseForgeKeyRow {...c} /> },
    { id: "autoDeps", section: "download", label: "settings.autoDependencies", keywords: "dependencies mod 前置 依赖 自动安装",
      render: toggle("autoDeps", (s) => s.download.autoDependencies, (d, v) => { d.download.autoDependencies = v; }) },
    { id: "proxy", section: "download", label: "settings.proxy", keywords: "proxy http socks5 tun clash 代理 梯子", render: (c) => <ProxyRow {...c} /> },
    {
      id: "metered", section: "download", label: "settings.meteredPolicy", keywords: "metered hotspot 热点 计费 流量 限速",
      render: ({ s, update, t }) => (
        <Select id="setting-metered" value={s.download.meteredPolicy} options={opts(t, "metered", ["warn", "throttle", "allow"] as const)}
          onChange={(v) => update((d) => { d.download.meteredPolicy = v; })} />
      ),
    },
    {
      id: "concurrency", section: "download", label: "settings.maxConcurrency", keywords: "threads concurrent 并发 线程", advanced: true,
      render: ({ s, update, t }) => (
        <div className="inline-form">
          <Select id="setting-concurrency-mode" value={s.download.concurrencyMode} options={opts(t, "concurrency", ["auto", "manual"] as const)}
            onChange={(v) => update((d) => { d.download.concurrencyMode = v; })} />
          {s.download.concurrencyMode === "manual" && (
            <Field id="setting-concurrency" type="number" width="5em" value={String(s.download.maxConcurrency)}
              onCommit={(v) => update((d) => { d.download.maxConcurrency = intOr(v, d.download.maxConcurrency); })} />
          )}
        </div>
      ),
    },
    {
      id: "segments", section: "download", label: "settings.segmentMode", keywords: "range segment multi 分段 多连接 多线程 断点续传", advanced: true,
      render: ({ s, update, t }) => (
        <Select id="setting-segments" value={s.download.segmentMode} options={opts(t, "segment", ["auto", "aggressive", "off"] as const)}
          onChange={(v) => update((d) => { d.download.segmentMode = v; })} />
      ),
    },
    {
      id: "diskWriters", section: "download", label: "settings.diskWriteMode", keywords: "hdd ssd disk write 磁盘 写入 机械盘 固态", advanced: true,
      render: ({ s, update, t }) => (
        <div className="inline-form">
          <Select id="setting-disk-mode" value={s.download.diskWriteMode} options={opts(t, "diskWrite", ["auto", "manual"] as const)}
            onChange={(v) => update((d) => { d.download.diskWriteMode = v; })} />
          {s.download.diskWriteMode === "manual" && (
            <Field id="setting-disk-writers" type="number" width="5em" value={String(s.download.maxDiskWriters)}
              onCommit={(v) => update((d) => { d.download.maxDiskWriters = intOr(v, d.download.maxDiskWriters); })} />
          )}
        </div>
      ),
    },
    { id: "speedLimit", section: "download", label: "settings.speedLimit", keywords: "bandwidth throttle cap 限速 带宽", advanced: true, render: (c) => <SpeedLimitRow {...c} /> },
    { id: "localReuse", section: "download", label: "settings.localReuse", keywords: "reuse cache hardlink dedup 本地复用 秒传 硬链接", advanced: true,
      render: toggle("localReuse", (s) => s.download.localReuseEnabled, (d, v) => { d.download.localReuseEnabled = v; }) },
    {
      id: "doh", section: "download", label: "settings.doh", keywords: "dns doh custom url 域名解析", advanced: true,
      render: ({ s, update, t }) => (
        <div className="stack">
          <Toggle id="setting-doh" checked={s.download.dohEnabled} onChange={(v) => update((d) => { d.download.dohEnabled = v; })} />
          {s.download.dohEnabled && (
            <Field id="setting-doh-url" value={s.download.customDohUrl ?? ""} placeholder="https://…" hint={t("settings.customDohPlaceholder")}
              onCommit={(v) => {
                const text = v.trim();
                if (text && !isPublicHttpsAddress(text)) {
                  notify.error(t("settings.customDohInvalid"));
                  return;
                }
                update((d) => { d.download.customDohUrl = text || null; });
                notify.success(t("settings.customDohSaved"));
              }} />
          )}
        </div>
      ),
    },
    { id: "sourcePolicy", section: "download", label: "settings.sourcePolicy", keywords: "mirror source official 下载源 镜像 加速 路由",
      render: ({ t }) => <span className="muted">{t("settings.sourcePolicyOfficial")}</span> },
    {
      id: "customMirror", section: "download", label: "settings.customMirrorLabel", keywords: "custom mirror root 自定义 镜像", advanced: true,
      render: ({ s, update, t }) => (
        <Field id="setting-custom-mirror" value={s.download.customMirrorRoot ?? ""} placeholder="https://…" hint={t("settings.customMirrorPlaceholder")}
          onCommit={(v) => {
            const text = v.trim().replace(/\/+$/, "");
            if (text && !isPublicHttpsAddress(text)) {
              notify.error(t("settings.customMirrorInvalid"));
              return;
            }
            update((d) => { d.download.customMirrorRoot = text || null; });
            notify.success(t("settings.customMirrorSaved"));
          }} />
      ),
    },
    { id: "modrinthFallback", section: "download", label: "settings.modrinthFallback", keywords: "modrinth mirror fallback 镜像 回退", advanced: true,
      render: toggle("modrinthFallback", (s) => s.download.modrinthFallbackMirror, (d, v) => { d.download.modrinthFallbackMirror = v; }) },
    { id: "netdiag", section: "download", label: "settings.netDiagLabel", keywords: "network diagnostics ping neoforge 连通 延迟 诊断",
      render: () => <NetworkDiagnostics /> },
    { id: "claim", section: "download", label: "settings.claimFolder", keywords: "browser claim 补件 下载文件夹", render: () => <ClaimFolderRow /> },
    { id: "clientId", section: "accounts", label: "settings.clientId.label", keywords: "client id microsoft azure sign in login oauth 客户端 登录 微软 ORVI_MSA_CLIENT_ID",
      render: (c) => <ClientIdRow {...c} /> },
    { id: "update", section: "about", label: "settings.update.title", keywords: "update auto check 更新 版本 自动检查",
      render: (c) => <UpdateRow {...c} /> },
    { id: "privacy", section: "about", label: "settings.aboutPage.privacyTitle", keywords: "privacy token security 隐私 凭据 安全",
      render: ({ t }) => <p className="muted">{t("settings.aboutPage.privacyBody")}</p> },
    { id: "license", section: "about", label: "settings.aboutPage.licenseTitle", keywords: "license gpl open source 许可 开源 致谢",
      render: ({ t }) => <p className="muted">{t("settings.aboutPage.licenseBody")}</p> },
    { id: "onboarding", section: "about", label: "settings.restartOnboarding", keywords: "onboarding setup 引导 初始设置",
      render: ({ t }) => (
        <button type="button" className="button small" id="setting-onboarding"
          onClick={() => { useApp.getState().closeSettings(); useOnboarding.getState().reset(); void useAccounts.getState().restartOnboarding(); }}>
          {t("settings.restartOnboardingAction")}
        </button>
      ) },
  ];
  void t;
  return items;
}

const CLIENT_ID_PATTERN = /^[0-9a-f]{8}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{12}$/;

// The sign-in's client id: checked here as the launcher checks it, then saved; the row says where
// the id in use comes from.
function ClientIdRow({ s, t }: Ctx) {
  const source = useAccounts((a) => a.clientIdSource);
  const environmentInvalid = useAccounts((a) => a.clientIdEnvironmentInvalid);
  return (
    <div className="stack">
      <Field id="setting-clientId" value={s.microsoftClientId ?? ""} placeholder="xxxxxxxx-xxxx-xxxx-xxxx-xxxxxxxxxxxx"
        hint={t("settings.clientId.hint")}
        onCommit={(v) => {
          const text = v.trim().toLowerCase();
          if (text && (!CLIENT_ID_PATTERN.test(text) || /^[0-]+$/.test(text))) {
            notify.error(t("settings.clientId.invalid"));
            return;
          }
          void (async () => {
            const saved = await useApp.getState().saveSettings((draft) => {
              draft.microsoftClientId = text || null;
            });
            if (saved) {
              await useAccounts.getState().refresh();
              notify.success(t("settings.clientId.saved"));
            }
          })();
        }} />
      <span className="muted" id="client-id-source" data-source={source}>{t(`settings.clientId.source.${source}`)}</span>
      {environmentInvalid && <span className="muted">{t("account.clientId.environmentInvalid")}</span>}
    </div>
  );
}

// The launcher's value for a stored CurseForge key; the key itself is never sent to the page.
const STORED_KEY = "(stored key)";

// The CurseForge key: a password field that never shows the stored key; a new key replaces it,
// and removing it turns CurseForge off.
function CurseForgeKeyRow({ s, t }: Ctx) {
  const stored = s.curseforgeApiKey === STORED_KEY;
  const [draft, setDraft] = useState("");
  const save = (key: string) => {
    void (async () => {
      const saved = await useApp.getState().saveSettings((draft) => {
        draft.curseforgeApiKey = key;
      });
      if (saved) {
        setDraft("");
        notify.success(t(key ? "settings.curseforgeKey.saved" : "settings.curseforgeKey.removed"));
      }
    })();
  };
  return (
    <div className="stack">
      <div className="inline-form">
        <input id="setting-curseforge-key" type="password" autoComplete="off" spellCheck={false} value={draft}
          aria-label={t("settings.curseforgeKey.label")}
          placeholder={t(stored ? "settings.curseforgeKey.storedPlaceholder" : "settings.curseforgeKey.placeholder")}
          onChange={(e) => setDraft(e.target.value)}
          onKeyDown={(e) => {
            if (e.key === "Enter" && draft.trim()) save(draft.trim());
          }} />
        <button type="button" className="button small" id="setting-curseforge-key-save" disabled={!draft.trim()} onClick={() => save(draft.trim())}>
          {t("common.save")}
        </button>
        {stored && (
          <button type="button" className="button small" id="setting-curseforge-key-remove" onClick={() => save("")}>
            {t("settings.curseforgeKey.remove")}
          </button>
        )}
      </div>
      <span className="muted" id="curseforge-key-state" data-stored={stored ? "1" : "0"}>
        {t(stored ? "settings.curseforgeKey.stateStored" : "settings.curseforgeKey.stateNone")}
      </span>
      <span className="muted">{t("settings.curseforgeKey.hint")}</span>
    </div>
  );
}

// The launcher's own updates: automatic checks, a check on demand and the install of an offer.
function UpdateRow({ s, update, t }: Ctx) {
  const { mode, offer, checking, installing, progress, loadMode, check, install } = useUpdates();
  useEffect(() => {
    void loadMode();
  }, [loadMode]);
  if (mode === "portable") return <span className="muted">{t("settings.update.portable")}</span>;
  if (mode !== "installed") return <span className="muted">{t("settings.update.disabled")}</span>;
  const percent = progress?.total ? Math.min(100, Math.round((progress.downloaded / progress.total) * 100)) : null;
  return (
    <div className="stack">
      <div className="inline-form">
        <Toggle id="setting-update" checked={s.autoCheckUpdates} onChange={(v) => update((d) => { d.autoCheckUpdates = v; })} />
        <span>{t("settings.update.auto")}</span>
        <button type="button" id="update-check" disabled={checking || installing} onClick={() => void check(true)}>
          {t("settings.update.check")}
        </button>
      </div>
      {offer && (
        <div className="inline-form">
          <span>{t("settings.update.available", { version: offer.version })}</span>
          <button type="button" id="update-install" disabled={installing} onClick={() => void install()}>
            {t("settings.update.install")}
          </button>
          {installing && <progress max={100} value={percent ?? undefined} />}
        </div>
      )}
      {offer?.notes && <p className="muted update-notes">{offer.notes}</p>}
    </div>
  );
}

export default function SettingsDialog() {
  const { t, i18n } = useTranslation();
  const section = useApp((s) => s.settingsSection);
  const focusId = useApp((s) => s.settingsFocusId);
  const settings = useApp((s) => s.settings);
  const lowEnd = useApp((s) => s.lowEnd);
  const info = useApp((s) => s.info);
  const { openSettings, closeSettings, clearFocus, saveSettings } = useApp.getState();
  const [query, setQuery] = useState("");
  const [advancedOpen, setAdvancedOpen] = useState(false);
  const dialogRef = useRef<HTMLDivElement>(null);
  const bodyRef = useRef<HTMLElement>(null);
  const items = useMemo(() => buildItems(t), [t]);

  // Each section (and each search) starts at its top, not where the last one was scrolled to.
  useLayoutEffect(() => {
    if (bodyRef.current) bodyRef.current.scrollTop = 0;
  }, [section, query]);

  useEffect(() => {
    if (section === null) setQuery("");
  }, [section]);

  useEffect(() => {
    if (!focusId) return;
    const item = items.find((i) => i.id === focusId);
    if (item?.advanced) setAdvancedOpen(true);
    const timer = window.setTimeout(() => {
      document.getElementById(`setting-row-${focusId}`)?.scrollIntoView({ behavior: "smooth", block: "center" });
      clearFocus();
    }, 60);
    return () => window.clearTimeout(timer);
  }, [focusId, items, clearFocus]);

  useLayer("dialog", section !== null, closeSettings);

  if (section === null) return null;

  const update: Update = (change) => {
    if (!useApp.getState().settings) return;
    void saveSettings(change);
  };

  const q = query.trim().toLowerCase();
  const matches = (item: Item) =>
    [t(item.label), t(`settings.sections.${item.section}`), item.keywords].join(" ").toLowerCase().includes(q);
  const shown = q ? items.filter(matches) : items.filter((i) => i.section === section);
  const ctx: Ctx | null = settings ? { s: settings, update, t, lowEnd } : null;

  const row = (item: Item) => (
    <div key={item.id} className="setting-row" id={`setting-row-${item.id}`}>
      <label className="setting-label" htmlFor={`setting-${item.id}`}>
        {t(item.label)}
        {q && <span className="setting-section-tag">{t(`settings.sections.${item.section}`)}</span>}
      </label>
      <div className="setting-control">{ctx ? item.render(ctx) : null}</div>
    </div>
  );

  const basic = shown.filter((i) => !i.advanced || q);
  const advanced = q ? [] : shown.filter((i) => i.advanced);

  return (
    <div className="overlay" onMouseDown={(e) => e.target === e.currentTarget && closeSettings()}>
      <div className="dialog settings-dialog" role="dialog" aria-modal="true" aria-labelledby="settings-title" ref={dialogRef} lang={i18n.language}>
        <aside className="settings-nav">
          <h2 id="settings-title">{t("settings.title")}</h2>
          <input id="settings-search" type="search" className="search" placeholder={t("settings.search")} value={query}
            onChange={(e) => setQuery(e.target.value)} />
          <nav>
            {SETTINGS_SECTIONS.map((sec) => (
              <button key={sec} type="button" id={`settings-section-${sec}`} className={sec === section && !q ? "active" : ""}
                onClick={() => { setQuery(""); openSettings(sec); }}>
                {t(`settings.sections.${sec}`)}
              </button>
            ))}
          </nav>
        </aside>
        <section className="settings-body" ref={bodyRef}>
          <header className="settings-header">
            <h3>{q ? t("settings.search") : t(`settings.sections.${section}`)}</h3>
            <button type="button" className="icon-button" id="close-settings" aria-label={t("common.close")} onClick={closeSettings}>×</button>
          </header>
          {shown.length === 0 && <p className="muted">{t("settings.noMatch")}</p>}
          {basic.map(row)}
          {advanced.length > 0 && (
            <details className="advanced" open={advancedOpen} onToggle={(e) => setAdvancedOpen((e.target as HTMLDetailsElement).open)}>
              <summary>{t("settings.advancedGroup")}</summary>
              {advanced.map(row)}
            </details>
          )}
          {section === "sync" && !q && settings && <SyncPage />}
          {section === "about" && !q && info && (
            <p className="muted about-version">{t("settings.aboutPage.version")} {info.version}</p>
          )}
        </section>
      </div>
    </div>
  );
}
