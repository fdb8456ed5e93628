#include "platform/process_watch.h"

#include <poll.h>
#include <signal.h>
#include <sys/eventfd.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <fstream>
#include <sstream>

namespace launcher_platform::process {

std::optional<uint64_t> process_start_ticks(int pid) {
  if (pid <= 0) return std::nullopt;
  std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // The name in brackets may hold blanks and brackets: the fields start after the last ')'.
  const size_t close = text.rfind(')');
  if (close == std::string::npos) return std::nullopt;
  std::istringstream fields(text.substr(close + 1));
  std::string field;
  // Field 3 (the state) comes first here; the start time is field 22.
  for (int i = 3; i <= 22; ++i) {
    if (!(fields >> field)) return std::nullopt;
  }
  try {
    return std::stoull(field);
  } catch (...) {
    return std::nullopt;
  }
}

std::optional<std::vector<std::string>> process_arguments(int pid) {
  if (pid <= 0) return std::nullopt;
  std::ifstream in("/proc/" + std::to_string(pid) + "/cmdline", std::ios::binary);
  if (!in) return std::nullopt;
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::vector<std::string> args;
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find('\0', start);
    if (end == std::string::npos) end = text.size();
    args.emplace_back(text, start, end - start);
    start = end + 1;
  }
  return args;
}

bool kill_process_tree(int pid) {
  if (pid <= 0) return false;
  if (::getpgid(pid) == pid && ::kill(-pid, SIGKILL) == 0) return true;
  return ::kill(pid, SIGKILL) == 0;
}

ProcessEndWatch::ProcessEndWatch(int pid, uint64_t start_ticks) : pid_(pid), start_ticks_(start_ticks) {
  pidfd_ = static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
  wake_fd_ = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
}

ProcessEndWatch::~ProcessEndWatch() {
  if (pidfd_ >= 0) ::close(pidfd_);
  if (wake_fd_ >= 0) ::close(wake_fd_);
}

bool ProcessEndWatch::ended() const {
  auto ticks = process_start_ticks(pid_);
  return !ticks || *ticks != start_ticks_;
}

bool ProcessEndWatch::wait(std::chrono::milliseconds poll) {
  // The handle is taken after the identity was checked: a process that ended in between, and a
  // pid given to another process since, are seen by the look at its start time.
  if (ended()) return true;
  for (;;) {
    pollfd fds[2] = {{pidfd_, POLLIN, 0}, {wake_fd_, POLLIN, 0}};
    const int n = ::poll(pidfd_ >= 0 ? fds : fds + 1, pidfd_ >= 0 ? 2 : 1, pidfd_ >= 0 ? -1 : static_cast<int>(poll.count()));
    if (n < 0 && errno != EINTR) return ended();
    if (wake_fd_ >= 0 && (fds[1].revents & POLLIN)) return false;
    if (pidfd_ >= 0 && (fds[0].revents & (POLLIN | POLLHUP | POLLERR))) return true;
    if (pidfd_ < 0 && ended()) return true;
  }
}

void ProcessEndWatch::wake() {
  if (wake_fd_ >= 0) {
    const uint64_t one = 1;
    (void)!::write(wake_fd_, &one, sizeof one);
  }
}

}  // namespace launcher_platform::process
