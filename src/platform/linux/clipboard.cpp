/*
 * Copies text to the desktop clipboard through a helper program's standard input. set_text lists
 * candidates from the session's display variables and runs them in order until one takes the whole
 * text and exits successfully.
 */
#include "platform/clipboard.h"

#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <vector>

#include "platform/process.h"

namespace launcher_platform::clipboard {

namespace {

bool env_set(const char* name) {
  const char* v = std::getenv(name);
  return v != nullptr && *v != '\0';
}

// One write may take only part of the text, so the view shrinks until nothing is left; empty text
// succeeds without a write.
bool write_all(int fd, std::string_view text) {
  while (!text.empty()) {
    const ssize_t n = ::write(fd, text.data(), text.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    text.remove_prefix(static_cast<size_t>(n));
  }
  return true;
}

}  // namespace

launcher_core::Status<std::string> set_text(std::string_view text) {
  std::vector<process::Command> tries;
  if (env_set("WAYLAND_DISPLAY")) tries.push_back({"wl-copy", {}, {}, {}, {}, {}, {}});
  if (env_set("DISPLAY")) {
    tries.push_back({"xclip", {"-selection", "clipboard", "-in"}, {}, {}, {}, {}, {}});
    tries.push_back({"xsel", {"--clipboard", "--input"}, {}, {}, {}, {}, {}});
  }
  if (tries.empty()) return launcher_core::err(std::string("没有图形桌面，无法使用剪贴板"));
  // Stays the answer only when no candidate starts; otherwise the last one that failed is named.
  std::string last = "没有可用的剪贴板程序（wl-copy、xclip 或 xsel）";
  for (auto& c : tries) {
    c.stdin_mode = process::Stdio::Pipe;
    c.stdout_mode = process::Stdio::Null;
    c.stderr_mode = process::Stdio::Null;
    auto child = process::spawn(c);
    if (!child) continue;  // not installed
    const bool written = write_all(child->stdin_fd(), text);
    // The helper reads to end of input, so the pipe must close before the wait.
    child->close_stdin();
    auto ended = child->wait_for(std::chrono::seconds(5));
    if (written && ended && *ended && (*ended)->success()) return launcher_core::ok_unit();
    last = c.program + " 没有完成复制";
  }
  return launcher_core::err(last);
}

}  // namespace launcher_platform::clipboard
