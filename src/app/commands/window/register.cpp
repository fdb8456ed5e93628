// The window commands: the task progress on the window's icon, and bringing the window to the
// front.
#include <optional>

#include "app/logging.h"
#include "app/registry/command.h"
#include "app/registry/describe_std.h"
#include "app/services/main_window.h"
#include "app/window/shell_window.h"
#include "app/state.h"

#include "app/commands/window/window_commands.h"

namespace launcher_app::commands::window {

void set_window_progress(AppState& state, std::optional<double> progress) {
  const auto window = state.window;
  if (!window) return;
  if (auto r = window->set_progress(shell::taskbar_progress_from(progress)); !r) {
    log_debug("launcher_app_lib::shortcuts", "设置任务栏进度失败", {debug_field("error", r.error())});
  }
}

void register_commands(registry::CommandRegistry& reg) {
  using registry::ExecMode;
  using registry::make_command;
  reg.add(make_command("window_progress", ExecMode::Inline, {"progress"}, " 任务栏图标上的进度：`None` 不显示，小于 0 是一直转的那种，0 到 1 是进度。",
                       [](CommandContext& ctx, std::optional<double> progress) { set_window_progress(ctx.state, progress); }));
  reg.add(make_command("window_show", ExecMode::Inline, {}, " 把窗口拉到前面（快捷方式启动出错时，界面要让玩家看到）。", [](CommandContext& ctx) { services::show_main_window(ctx.state); }));
}


}  // namespace launcher_app::commands::window
