#include "platform/opener.h"

#include <chrono>
#include <memory>
#include <vector>

#include "base/thread_start.h"
#include "platform/process.h"

namespace launcher_platform::opener {

namespace {

// Starts `program` with `args` (no shell): a quick failing end is the failure; one that keeps
// running after a few seconds counts as opened, and the process is reaped in the background.
launcher_core::Status<std::string> start_opener(const std::string& program, std::vector<std::string> args) {
  process::Command command;
  command.program = program;
  command.args = std::move(args);
  command.stdin_mode = command.stdout_mode = command.stderr_mode = process::Stdio::Null;
  auto child = process::spawn(command);
  if (!child) return launcher_core::err(child.error().to_string());
  auto ended = child.value().wait_for(std::chrono::seconds(3));
  if (!ended) return launcher_core::err(ended.error().to_string());
  if (!ended.value()) {
    auto running = std::make_shared<process::Child>(std::move(child).value());
    auto reaper = launcher_core::start_thread("opener-reaper", [running] { (void)running->wait(); });
    if (reaper) reaper.value().detach();
    else running->detach();  // no thread to wait for it: it goes on by itself, unreaped
    return launcher_core::ok_unit();
  }
  const process::ExitStatus& status = *ended.value();
  if (status.success()) return launcher_core::ok_unit();
  const std::string name = std::filesystem::path(program).filename().string();
  if (status.code) return launcher_core::err(name + " 退出码 " + std::to_string(*status.code));
  return launcher_core::err(name + " 被信号结束");
}

struct SettingsTool {
  const char* program;
  std::vector<std::string> args;
};

// Each desktop's own page for the date and time, in the order looked for.
const std::vector<SettingsTool>& date_time_tools() {
  static const std::vector<SettingsTool> tools = {
      {"gnome-control-center", {"datetime"}}, {"systemsettings", {"kcm_clock"}},
      {"kcmshell6", {"kcm_clock"}},           {"kcmshell5", {"clock"}},
      {"cinnamon-settings", {"calendar"}},    {"unity-control-center", {"datetime"}},
      {"time-admin", {}},
  };
  return tools;
}

}  // namespace

launcher_core::Status<std::string> open_path(const std::filesystem::path& path) {
  return start_opener("xdg-open", {path.string()});
}

launcher_core::Status<std::string> open_date_time_settings() {
  for (const auto& tool : date_time_tools()) {
    if (auto found = process::find_in_path(tool.program)) return start_opener(*found, tool.args);
  }
  return launcher_core::err(std::string("没找到能打开日期与时间设置的程序"));
}

}  // namespace launcher_platform::opener
