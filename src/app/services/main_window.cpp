#include "app/services/main_window.h"

#include <utility>

#include "app/logging.h"
#include "app/shell/window.h"
#include "app/state.h"

namespace launcher_app::services {

namespace {

constexpr std::string_view kWindowTarget = "launcher_app_lib::window";

}  // namespace

void show_main_window(AppState& state) {
  const auto window = state.window;
  if (!window) {
    log_error(kWindowTarget, "找不到主窗口");
    return;
  }
  // Each request is made whatever became of the one before.
  const std::pair<launcher_core::Status<std::string>, const char*> steps[] = {
      {window->unminimize(), "取消最小化"},
      {window->show(), "显示"},
      {window->focus(), "聚焦"},
  };
  for (const auto& [status, action] : steps) {
    if (!status) log_warn(kWindowTarget, "主窗口操作失败", {debug_field("error", status.error()), {"action", action}});
  }
}

void minimize_main_window(AppState& state) {
  const auto window = state.window;
  if (!window) return;
  if (auto r = window->minimize(); !r) log_warn(kWindowTarget, "最小化主窗口失败", {debug_field("error", r.error())});
}

}  // namespace launcher_app::services
