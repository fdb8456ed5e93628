// The app commands, registered with the command registry.
#include <cmath>

#include "app/commands/app/app_commands.h"
#include "app/logging.h"
#include "app/registry/command.h"
#include "app/registry/describe_std.h"
#include "app/window/shell_window.h"
#include "app/start.h"
#include "app/services/drops.h"
#include "app/services/main_window.h"
#include "app/state.h"
#include "core/json/json.h"
#include "platform/memory.h"

namespace launcher_app {
// The strings are the JSON form of the enum, so renaming one changes what the interface receives.
// Backdrop belongs to launcher_app, hence this block outside the commands namespace below.
ORVI_JSON_ENUM(Backdrop, {Backdrop::Mica, "mica", " Windows 11 云母，界面用半透明表面"},
               {Backdrop::Solid, "solid", " 实心背景"})
constexpr std::string_view orvi_registry_module(const Backdrop*) { return "launcher_app_lib::window"; }
}  // namespace launcher_app

namespace launcher_app::commands::app {

// app_log takes its level in this form: "warn" becomes FrontendLogLevel::Warn. Record keys can
// differ from the C++ names, for instance memory_mb is written as memoryMb.
ORVI_JSON_ENUM(FrontendLogLevel, {FrontendLogLevel::Info, "info"}, {FrontendLogLevel::Warn, "warn"},
               {FrontendLogLevel::Error, "error"})
ORVI_JSON_RECORD(AppInfo, "AppInfo", ORVI_FIELD(version, "version"), ORVI_FIELD(backdrop, "backdrop"),
                 ORVI_FIELD(memory_mb, "memoryMb", launcher_core::json::doc(" 本机物理内存总量（MiB）；读不到时为空。界面据此决定要不要自动切到轻量模式")),
                 ORVI_FIELD(community_mirrors_enabled, "communityMirrorsEnabled",
                            launcher_core::json::doc(" 这个版本带不带社区下载镜像加速（编译时定死，不是设置）")),
                 ORVI_FIELD(earlier_data, "earlierData",
                            launcher_core::json::doc(" 定名前的应用数据没搬过来：告诉玩家一次（这次运行第一次问时给，之后为空）")),
                 ORVI_FIELD(old_folders_left, "oldFoldersLeft",
                            launcher_core::json::doc(" 老实例搬走后删不掉的旧文件夹：每个告诉玩家一次（之后为空）")))
constexpr std::string_view orvi_registry_module(const FrontendLogLevel*) { return "launcher_app_lib::commands"; }
constexpr std::string_view orvi_registry_module(const AppInfo*) { return "launcher_app_lib::commands"; }

namespace {

constexpr std::string_view kWindowTarget = "launcher_app_lib::window";

}  // namespace

// The call is not a pure read: it hands over the one-time notices, so a caller has to keep the
// reply rather than ask again.
AppInfo app_info(AppState& state) {
  AppInfo info;
  info.version = state.version;
  info.backdrop = state.window_backdrop.get();
  info.memory_mb = memory_mb_from_bytes(launcher_platform::total_physical_memory());
  info.community_mirrors_enabled = false;
  if (state.earlier_data) info.earlier_data = state.earlier_data->take();
  info.old_folders_left = services::old_folders_to_tell(state.data_dir, state.game_dir.get());
  return info;
}

void app_ready(AppState& state) {
  // exchange sets the flag and returns its old value in one step, so of two calls arriving
  // together just one gets past this line.
  if (state.ui_ready.exchange(true)) return;  // only the first call after a page load acts
  log_info("launcher_app_lib::commands", "界面已就绪，显示窗口");
  // A start from a shortcut shows the window minimised. The flag is cleared as it is read, so a
  // later ready call in the same run shows the window normally; without pending_play the start
  // counts as an ordinary one.
  const bool from_shortcut = state.pending_play && state.pending_play->from_shortcut.exchange(false);
  if (!from_shortcut) {
    services::show_main_window(state);
    return;
  }
  const auto window = state.window;
  if (!window) {
    log_error(kWindowTarget, "找不到主窗口");
    return;
  }
  // Minimise comes before show so that the window does not appear at full size first. When
  // minimising fails, show is not tried and shown is filled with a success value; the warning
  // below then reports the minimise error.
  auto minimized = window->minimize();
  auto shown = minimized ? window->show() : launcher_core::Status<std::string>(launcher_core::ok_unit());
  if (!minimized || !shown) {
    log_warn("launcher_app_lib::commands", "最小化显示失败，照常显示",
             {debug_field("error", !minimized ? minimized.error() : shown.error())});
    services::show_main_window(state);
  }
}

void set_ui_language(AppState& state, std::string_view language) {
  // A refused value changes nothing: the language set earlier stays in force.
  if (auto accepted = accepted_ui_language(language)) state.ui_language.set(std::move(*accepted));
}

void drops_shell_ready(AppState& state) {
  const auto pack = state.shell_pack;
  if (!pack) return;
  std::optional<std::filesystem::path> waiting;
  {
    // The flag and the file change under one lock, so two calls cannot both take the file. The
    // exchange empties the slot, and the lock is released before the log line and the event below.
    std::lock_guard lock(pack->mutex);
    if (pack->requested) return;  // said once per run
    pack->requested = true;
    waiting = std::exchange(pack->file, std::nullopt);
  }
  // With no file waiting the run's one request is still used up, because requested was set above.
  if (!waiting) return;
  log_info("launcher_app_lib::commands", "整合包文件交给拖放识别", {debug_field("file", waiting->string())});
  services::emit_files_reading(state, {*waiting});
}

void write_frontend_log(FrontendLogLevel level, std::string_view message) {
  const std::string text = frontend_log_text(message);
  switch (level) {
    case FrontendLogLevel::Info: log_info("frontend", text); break;
    case FrontendLogLevel::Warn: log_warn("frontend", text); break;
    case FrontendLogLevel::Error: log_error("frontend", text); break;
  }
}

// The names in braces follow the order of the lambda's parameters after ctx: for app_log, level
// and then message. The two have to be changed together.
void register_commands(registry::CommandRegistry& reg) {
  using registry::ExecMode;
  using registry::make_command;
  reg.add(make_command("app_info", ExecMode::Inline, {}, "",
                       [](CommandContext& ctx) -> AppInfo { return app_info(ctx.state); }));
  reg.add(make_command("app_ready", ExecMode::Inline, {}, " 前端第一帧画好后调用：显示主窗口（只生效一次）。",
                       [](CommandContext& ctx) { app_ready(ctx.state); }));
  reg.add(make_command("app_set_ui_language", ExecMode::Inline, {"language"},
                       " 前端界面语言变更时同步给后端（供「默认游戏语言：跟随启动器」使用）。",
                       [](CommandContext& ctx, std::string language) { set_ui_language(ctx.state, language); }));
  reg.add(make_command("drops_shell_ready", ExecMode::Inline, {}, "",
                       [](CommandContext& ctx) { drops_shell_ready(ctx.state); }));
  reg.add(make_command("app_log", ExecMode::Inline, {"level", "message"},
                       " 前端把需要留档的信息（尤其是未捕获的错误）写进启动器日志。",
                       [](CommandContext&, FrontendLogLevel level, std::string message) {
                         write_frontend_log(level, message);
                       }));
}

}  // namespace launcher_app::commands::app
