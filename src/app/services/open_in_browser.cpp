#include "app/services/open_in_browser.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <thread>

#include "core/fs/remove_tree.h"
#include "base/thread_start.h"
#include "platform/process.h"

namespace launcher_app::services {

namespace {

std::string html_attribute(std::string_view text) {
  std::string out;
  for (char c : text) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '"': out += "&quot;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      default: out += c;
    }
  }
  return out;
}

bool spawn_detached(const std::string& program, const std::string& argument) {
  namespace proc = launcher_platform::process;
  proc::Command command;
  command.program = program;
  command.args = {argument};
  command.stdin_mode = command.stdout_mode = command.stderr_mode = proc::Stdio::Null;
  auto child = proc::spawn(command);
  if (!child) return false;
  // The opener returns quickly; wait for it in the background so no zombie stays behind (here,
  // when no thread is to be had).
  auto opener = std::make_shared<proc::Child>(std::move(child).value());
  auto waiter = launcher_core::start_thread("opener-wait", [opener] { (void)opener->wait(); });
  if (waiter) waiter->detach();
  else waiter.error().work();
  return true;
}

// A folder only this user can enter: a directory, not a link, owned by us, closed to others.
bool is_private_folder(const std::filesystem::path& dir) {
  struct stat st;
  return ::lstat(dir.c_str(), &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == ::geteuid() &&
         (st.st_mode & 077) == 0;
}

// Where the redirect folder goes: the session's runtime folder when it is private, else the
// temporary folder (the new folder itself is private either way).
std::filesystem::path redirect_base() {
  const char* runtime = std::getenv("XDG_RUNTIME_DIR");
  if (runtime != nullptr && runtime[0] == '/' && is_private_folder(runtime)) return runtime;
  const char* tmp = std::getenv("TMPDIR");
  if (tmp != nullptr && tmp[0] == '/') return tmp;
  return "/tmp";
}

}  // namespace

bool open_in_browser(const std::string& url, std::filesystem::path* redirect_dir) {
  // The address carries the session token, and a command line is readable by every user of the
  // machine: the opener gets a page in a fresh private folder that redirects to the address.
  const std::filesystem::path base = redirect_base();
  std::string folder = (base / "orvi-open-XXXXXX").string();
  if (::mkdtemp(folder.data()) == nullptr) return false;
  const std::filesystem::path dir = folder;
  auto give_up = [&] {
    (void)launcher_core::fs::remove_tree(dir, {.within = base, .stopping = {}});
    return false;
  };
  if (!is_private_folder(dir)) return give_up();
  const std::filesystem::path file = dir / "open.html";
  const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) return give_up();
  const std::string page = "<!doctype html><meta charset=\"utf-8\"><meta http-equiv=\"refresh\" content=\"0;url=" +
                           html_attribute(url) + "\"><title>Orvi</title>";
  const bool written = ::write(fd, page.data(), page.size()) == static_cast<ssize_t>(page.size());
  if (::close(fd) != 0 || !written) return give_up();
  if (!spawn_detached("xdg-open", "file://" + file.string())) return give_up();
  if (redirect_dir) *redirect_dir = dir;
  return true;
}

}  // namespace launcher_app::services
