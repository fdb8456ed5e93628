// The main window as the shell offers it to commands and services: bring it to the front,
// minimise it, show task progress. The shells implement it (the browser bridge's page, a desktop
// window); code below the shell sees only this interface.
#pragma once

#include <optional>
#include <string>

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

}  // namespace launcher_app::shell
