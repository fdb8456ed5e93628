#include "platform/opener.h"

#include <chrono>
#include <thread>

#include "platform/process.h"

namespace launcher_platform::opener {

launcher_core::Status<std::string> open_path(const std::filesystem::path& path) {
  process::Command command;
  command.program = "xdg-open";
  command.args = {path.string()};
  command.stdin_mode = command.stdout_mode = command.stderr_mode = process::Stdio::Null;
  auto child = process::spawn(command);
  if (!child) return launcher_core::err(child.error().to_string());
  // xdg-open answers at once for a missing path or a missing handler; a handler that keeps it
  // waiting counts as opened, and the process is reaped in the background.
  auto ended = child.value().wait_for(std::chrono::seconds(3));
  if (!ended) return launcher_core::err(ended.error().to_string());
  if (!ended.value()) {
    std::thread([c = std::move(child).value()]() mutable { (void)c.wait(); }).detach();
    return launcher_core::ok_unit();
  }
  const process::ExitStatus& status = *ended.value();
  if (status.success()) return launcher_core::ok_unit();
  if (status.code) return launcher_core::err("xdg-open 退出码 " + std::to_string(*status.code));
  return launcher_core::err(std::string("xdg-open 被信号结束"));
}

}  // namespace launcher_platform::opener
