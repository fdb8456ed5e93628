#include "platform/linux/bound_spawn.h"

#include <fcntl.h>
#include <linux/close_range.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>

namespace launcher_platform::process {

namespace {

// Marks the descriptors [from, to] close-on-exec; between fork and exec only system calls are made.
void close_on_exec(unsigned from, unsigned to) {
  if (from > to) return;
  if (::syscall(SYS_close_range, from, to, CLOSE_RANGE_CLOEXEC) == 0) return;
  // A kernel before close_range's flag: one at a time, up to the highest number a descriptor may have.
  rlimit limit{};
  unsigned top = 65535;
  if (::getrlimit(RLIMIT_NOFILE, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY && limit.rlim_cur > 0)
    top = static_cast<unsigned>(limit.rlim_cur - 1);
  if (to < top) top = to;
  for (unsigned fd = from; fd <= top; ++fd) ::fcntl(static_cast<int>(fd), F_SETFD, FD_CLOEXEC);
}

[[noreturn]] void fail_in_child(int report, int e) {
  while (::write(report, &e, sizeof e) < 0 && errno == EINTR) {
  }
  ::_exit(127);
}

}  // namespace

int spawn_bound(const BoundSpawn& s, pid_t& pid) {
  int report[2];
  if (::pipe2(report, O_CLOEXEC) != 0) return errno;
  const pid_t parent = ::getpid();
  pid = ::fork();
  if (pid < 0) {
    const int e = errno;
    ::close(report[0]);
    ::close(report[1]);
    return e;
  }
  if (pid == 0) {
    ::setpgid(0, 0);
    if (::prctl(PR_SET_PDEATHSIG, SIGKILL) != 0) fail_in_child(report[1], errno);
    // The launcher (the starting thread) ended before the signal was asked for: nothing sends it.
    if (::getppid() != parent) ::_exit(127);
    for (int sig : {SIGPIPE, SIGINT, SIGTERM}) ::signal(sig, SIG_DFL);
    sigset_t none;
    sigemptyset(&none);
    ::sigprocmask(SIG_SETMASK, &none, nullptr);
    for (int target = 0; target < 3; ++target) {
      const int from = s.stdio[target];
      if (from < 0) continue;
      if (from == target ? ::fcntl(target, F_SETFD, 0) != 0 : ::dup2(from, target) < 0) fail_in_child(report[1], errno);
    }
    if (s.cwd && ::chdir(s.cwd) != 0) fail_in_child(report[1], errno);
    unsigned next = 3;
    for (int fd : *s.keep) {
      close_on_exec(next, static_cast<unsigned>(fd) - 1);
      if (::fcntl(fd, F_SETFD, 0) != 0) fail_in_child(report[1], errno);
      next = static_cast<unsigned>(fd) + 1;
    }
    close_on_exec(next, ~0U);
    if (s.search) ::execvpe(s.program, s.argv, s.envp);
    else ::execve(s.program, s.argv, s.envp);
    fail_in_child(report[1], errno);
  }
  ::close(report[1]);
  ::setpgid(pid, pid);  // as the child does: a kill of its group right away reaches it
  int e = 0;
  ssize_t n;
  while ((n = ::read(report[0], &e, sizeof e)) < 0 && errno == EINTR) {
  }
  ::close(report[0]);
  if (n == static_cast<ssize_t>(sizeof e)) {
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    return e;
  }
  return 0;
}

}  // namespace launcher_platform::process
