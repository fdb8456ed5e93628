// The browser bridge's main window: the page stands in for the window, "show" asks the page to
// come to the front and the progress is kept and reported to the page (events "shell-window-show"
// and "shell-window-progress"). The interface itself is app/window/shell_window.h.
#pragma once

#include <mutex>

#include "app/shell/gateway.h"
#include "app/window/shell_window.h"
#include "base/result.h"

namespace launcher_app::shell {

// The page of the browser bridge as the main window.
class BrowserWindow final : public ShellWindow {
 public:
  explicit BrowserWindow(EventSink& sink) : sink_(sink) {}
  launcher_core::Status<std::string> unminimize() override { return launcher_core::ok_unit(); }
  launcher_core::Status<std::string> show() override;
  launcher_core::Status<std::string> focus() override { return launcher_core::ok_unit(); }
  launcher_core::Status<std::string> minimize() override { return launcher_core::ok_unit(); }
  launcher_core::Status<std::string> set_progress(TaskbarProgress progress) override;
  TaskbarProgress progress() const;

 private:
  EventSink& sink_;
  mutable std::mutex mu_;  // guards: progress_
  TaskbarProgress progress_;
};

}  // namespace launcher_app::shell
