/*
 * Turns window requests into page events through the sink, and hands a failed emit back as the
 * error.
 */
#include "app/shell/window.h"

#include <string>

namespace launcher_app::shell {

launcher_core::Status<std::string> BrowserWindow::show() {
  // An open page that hears this brings itself forward; without one there is nothing to show.
  auto sent = sink_.emit("shell-window-show", "null");
  if (!sent) return launcher_core::err(std::move(sent).error());
  return launcher_core::ok_unit();
}

launcher_core::Status<std::string> BrowserWindow::set_progress(TaskbarProgress progress) {
  {
    // Released before the emit, so a sink that calls progress() does not deadlock.
    std::lock_guard lock(mu_);
    progress_ = progress;
  }
  // The payload is "45" for Normal at 45 percent, "-1" for Indeterminate and "null" for other
  // states.
  std::string payload = "null";
  if (progress.status == TaskbarProgress::Status::Normal) payload = std::to_string(progress.percent);
  if (progress.status == TaskbarProgress::Status::Indeterminate) payload = "-1";
  auto sent = sink_.emit("shell-window-progress", payload);
  if (!sent) return launcher_core::err(std::move(sent).error());
  return launcher_core::ok_unit();
}

TaskbarProgress BrowserWindow::progress() const {
  std::lock_guard lock(mu_);
  return progress_;
}

}  // namespace launcher_app::shell
