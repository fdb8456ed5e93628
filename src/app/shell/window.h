// The main window as the shell offers it: bring it to the front, minimise it, show task progress.
// In the browser bridge the page stands in for the window: "show" asks the page to come to the
// front and the progress is kept and reported to the page (events "shell-window-show" and
// "shell-window-progress"); a desktop window implements the same interface later.
#pragma once

#include <mutex>
#include <optional>

#include "app/shell/gateway.h"
#include "base/result.h"

namespace launcher_app::shell {

// Progress on the window's task-bar button.
struct TaskbarProgress {
  enum class Status { None, Normal, Indeterminate };
  Status status = Status::None;
  unsigned percent = 0;  // Normal only: 0..100
  bool operator==(const TaskbarProgress&) const = default;
};

// No value: none; 0 or more: normal with min(p, 1) * 100 rounded half away from zero; below 0:
// indeterminate.
TaskbarProgress taskbar_progress_from(std::optional<double> value);

class ShellWindow {
 public:
  virtual ~ShellWindow() = default;
  // False while no window exists (the interface is released to the tray).
  virtual bool present() const { return true; }
  // Each request answers an error text when it failed.
  virtual launcher_core::Status<std::string> unminimize() = 0;
  virtual launcher_core::Status<std::string> show() = 0;
  virtual launcher_core::Status<std::string> focus() = 0;
  virtual launcher_core::Status<std::string> minimize() = 0;
  virtual launcher_core::Status<std::string> set_progress(TaskbarProgress progress) = 0;
};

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
