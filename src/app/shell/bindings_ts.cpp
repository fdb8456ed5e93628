#include "app/shell/bindings_ts.h"

#include <algorithm>
#include <sstream>

namespace launcher_app::shell {

namespace {

std::string to_camel(const std::string& name, char sep) {
  std::string out;
  bool upper = false;
  for (char c : name) {
    if (c == sep) {
      upper = true;
      continue;
    }
    out += upper ? static_cast<char>(std::toupper(static_cast<unsigned char>(c))) : c;
    upper = false;
  }
  return out;
}

std::string ts_string(const std::string& s) {
  std::string out = "\"";
  for (char c : s) {
    if (c == '"' || c == '\\') out += '\\';
    if (c == '\n') {
      out += "\\n";
      continue;
    }
    out += c;
  }
  return out + "\"";
}

std::string doc_comment(const std::string& doc, const char* indent) {
  if (doc.empty()) return "";
  std::string safe = doc;
  for (std::size_t p; (p = safe.find("*/")) != std::string::npos;) safe.replace(p, 2, "* /");
  return std::string(indent) + "/** " + safe + " */\n";
}

}  // namespace

std::string snake_to_camel(const std::string& name) { return to_camel(name, '_'); }
std::string kebab_to_camel(const std::string& name) { return to_camel(name, '-'); }

std::string render_typescript_bindings(const TsCatalog& catalog) {
  std::ostringstream ts;
  ts << "// Generated from the launcher's command registry by orvi-bindgen. Do not edit.\n\n"
        "export interface AppError {\n  code: string;\n  message: string;\n  detail: string | null;\n}\n\n"
        "export type Outcome<T> = { status: \"ok\"; data: T } | { status: \"error\"; error: unknown };\n\n"
        "export interface EventAccessor<T> {\n"
        "  listen(handler: (payload: T) => void): Promise<() => void>;\n"
        "  once(handler: (payload: T) => void): Promise<() => void>;\n"
        "  emit(payload: T): Promise<void>;\n"
        "  emitTo(target: string, payload: T): Promise<void>;\n}\n\n"
        "export interface Transport {\n"
        "  invoke<T>(command: string, args: Record<string, unknown>): Promise<T>;\n"
        "  wrap<T>(call: Promise<T>): Promise<Outcome<T>>;\n"
        "  event<T>(name: string): EventAccessor<T>;\n}\n\n";
  for (const auto& d : catalog.declarations) ts << d << "\n\n";

  ts << "export const commandNames = [\n";
  for (const auto& c : catalog.commands) ts << "  " << ts_string(c.name) << ",\n";
  ts << "] as const;\n\nexport type CommandName = (typeof commandNames)[number];\n\n";

  ts << "export function createCommands(t: Transport) {\n  return {\n";
  for (const auto& c : catalog.commands) {
    ts << doc_comment(c.doc, "    ");
    ts << "    " << snake_to_camel(c.name) << ": (";
    for (std::size_t i = 0; i < c.params.size(); ++i) {
      if (i) ts << ", ";
      ts << snake_to_camel(c.params[i].name) << ": " << c.params[i].ts_type;
    }
    ts << "): Promise<" << (c.fallible ? "Outcome<" + c.result_ts + ">" : c.result_ts) << "> => ";
    std::string args = "{";
    for (std::size_t i = 0; i < c.params.size(); ++i) {
      args += (i ? ", " : " ") + snake_to_camel(c.params[i].name);
    }
    args += c.params.empty() ? "}" : " }";
    const std::string call = "t.invoke<" + c.result_ts + ">(" + ts_string(c.name) + ", " + args + ")";
    ts << (c.fallible ? "t.wrap(" + call + ")" : call) << ",\n";
  }
  ts << "  };\n}\n\nexport type Commands = ReturnType<typeof createCommands>;\n\n";

  std::vector<TsEvent> events = catalog.events;
  std::sort(events.begin(), events.end(),
            [](const TsEvent& a, const TsEvent& b) { return kebab_to_camel(a.name) < kebab_to_camel(b.name); });
  ts << "export const eventNames = [\n";
  for (const auto& e : catalog.events) ts << "  " << ts_string(e.name) << ",\n";
  ts << "] as const;\n\nexport function createEvents(t: Transport) {\n  return {\n";
  for (const auto& e : events) {
    ts << "    " << kebab_to_camel(e.name) << ": t.event<" << e.payload_ts << ">(" << ts_string(e.name) << "),\n";
  }
  ts << "  };\n}\n\nexport type Events = ReturnType<typeof createEvents>;\n";
  return ts.str();
}

TsCatalog interim_catalog() {
  TsCatalog c;
  c.declarations = {
      "export type Backdrop = \"mica\" | \"solid\";",
      "export interface AppInfo {\n  version: string;\n  backdrop: Backdrop;\n  memoryMb: number | null;\n"
      "  communityMirrorsEnabled: boolean;\n}",
      "export type FrontendLogLevel = \"info\" | \"warn\" | \"error\";",
      R"ts(export type ThemeMode = "system" | "light" | "dark";
export type EffectsMode = "auto" | "lite" | "rich";
export type Platform = "modrinth" | "curseForge";
export type DownloadSourcePolicy = "officialOnly" | "auto" | "mirrorFirst";
export type ConcurrencyMode = "auto" | "manual";
export type SegmentMode = "auto" | "aggressive" | "off";
export type DiskWriteMode = "auto" | "manual";
export type MeteredPolicy = "warn" | "throttle" | "allow";
export type ProxyMode = "system" | "direct" | "custom";
export type ProxyScheme = "http" | "socks5";
export type GcPreset = "auto" | "zgc" | "off";
export type WindowMode = "default" | "custom" | "maximized" | "fullscreen";
export type GameLanguage = "followLauncher" | "gameDefault" | "zhCn" | "zhTw" | "enUs" | "jaJp";
export type AfterLaunchBehavior = "keep" | "minimize" | "release";
export interface Appearance {
  theme: ThemeMode;
  reduceMotion: boolean;
  effects: EffectsMode;
  autoCover: boolean;
  accentFollowWorld: boolean;
  accentHue: number;
  accentChroma: number;
}
export interface ProxySettings {
  mode: ProxyMode;
  scheme: ProxyScheme;
  host: string;
  port: number;
}
export interface DownloadSettings {
  dohEnabled: boolean;
  maxConcurrency: number;
  moveClaimedFiles: boolean;
  preferredPlatform: Platform;
  autoDependencies: boolean;
  claimFolder: string | null;
  proxy: ProxySettings;
  sourcePolicy: DownloadSourcePolicy;
  concurrencyMode: ConcurrencyMode;
  segmentMode: SegmentMode;
  maxSegmentsPerFile: number;
  diskWriteMode: DiskWriteMode;
  maxDiskWriters: number;
  speedLimitKibPerSec: number;
  meteredPolicy: MeteredPolicy;
  meteredSpeedLimitKibPerSec: number;
  localReuseEnabled: boolean;
  customDohUrl: string | null;
  customMirrorRoot: string | null;
  modrinthFallbackMirror: boolean;
}
export interface WindowSettings {
  mode: WindowMode;
  width: number;
  height: number;
}
export interface EnvVar {
  name: string;
  value: string;
}
export interface LaunchHooks {
  preLaunch: string;
  postExit: string;
}
export interface GameSettings {
  memoryAuto: boolean;
  maxMemoryMb: number;
  directory: string | null;
  gcPreset: GcPreset;
  jvmArgs: string;
  gameArgs: string;
  highPerformanceGpu: boolean;
  window: WindowSettings;
  envVars: EnvVar[];
  releaseWebviewWhilePlaying: boolean;
  defaultLanguage: GameLanguage;
  afterLaunch: AfterLaunchBehavior;
  refocusOnExit: boolean;
  hooks: LaunchHooks;
  customWindowTitle: string;
  discordRpc: boolean;
}
export interface WorldSettings {
  autoBackup: boolean;
  keepBackups: number;
  backupDir: string | null;
}
export interface OptionsSyncCategories {
  keybinds: boolean;
  audio: boolean;
  video: boolean;
  accessibility: boolean;
}
export interface SyncSettings {
  enabled: boolean;
  options: boolean;
  optionsCategories: OptionsSyncCategories;
  servers: boolean;
  resourcePacks: boolean;
  shaderPacks: boolean;
  commandHistory: boolean;
  hotbar: boolean;
}
export interface Settings {
  schemaVersion: number;
  appearance: Appearance;
  download: DownloadSettings;
  game: GameSettings;
  worlds: WorldSettings;
  sync: SyncSettings;
  autoCheckUpdates: boolean;
})ts",
  };
  c.commands = {
      {"app_info", {}, "AppInfo", false, true, ""},
      {"app_ready", {}, "null", false, true, "前端第一帧画好后调用：显示主窗口（只生效一次）。"},
      {"app_set_ui_language", {{"language", "string"}}, "null", false, true,
       "前端界面语言变更时同步给后端（供「默认游戏语言：跟随启动器」使用）。"},
      {"drops_shell_ready", {}, "null", false, true, ""},
      {"app_log", {{"level", "FrontendLogLevel"}, {"message", "string"}}, "null", false, true,
       "前端把需要留档的信息（尤其是未捕获的错误）写进启动器日志。"},
      {"settings_get", {}, "Settings", false, true, ""},
      {"settings_set", {{"settings", "Settings"}}, "Settings", true, true,
       "保存整份设置，返回规范化后的结果（越界的值会被拉回合法范围）。"},
      {"settings_export", {}, "boolean", true, false,
       "导出可迁移的偏好设置 JSON（自动剥离本机路径，绝不含任何登录凭据）。"},
      {"settings_import", {}, "Settings | null", true, false, ""},
      {"window_show", {}, "null", false, true, ""},
      {"window_progress", {{"progress", "number | null"}}, "null", false, true, ""},
  };
  for (const char* e : {"job-updated", "transfer-telemetry-updated", "session-updated", "game-log-batch",
                        "claim-updated", "file-drag-hover", "files-reading", "files-dropped",
                        "launch-record-saved", "launch-auth-blocked", "auth-progress-updated",
                        "account-health-updated", "instances-changed", "update-progress", "backup-ask",
                        "shortcut-play"}) {
    c.events.push_back({e, "unknown"});
  }
  return c;
}

}  // namespace launcher_app::shell
