/*
 * Starts child programs, feeds and reads their pipes, and collects how they ended. spawn() returns
 * a Child that owns the process and the launcher's ends of the pipes; destroying it kills and
 * reaps a child whose end was not yet collected, unless detach() was called. run() builds on that:
 * one poll loop serves all the streams, then it waits for the end, under an optional time-out and
 * stop question. The system hands out an exit status once, so Child keeps it for later calls. Line
 * reading and the PATH search stand on their own.
 */
#include "platform/process.h"
#include "platform/linux/bound_spawn.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <thread>

extern char** environ;

namespace launcher_platform::process {
namespace {

// Blocks SIGPIPE on this thread while writing to a child's input and swallows a pending one
// afterwards, so a child that closes its input early cannot kill the launcher.
class PipeSignalBlock {
 public:
  // A SIGPIPE caused by a write goes to the writing thread, so blocking it here is enough and
  // leaves the other threads as they are.
  PipeSignalBlock() {
    sigemptyset(&pipe_set_);
    sigaddset(&pipe_set_, SIGPIPE);
    pthread_sigmask(SIG_BLOCK, &pipe_set_, &old_set_);
  }
  ~PipeSignalBlock() {
    struct timespec zero = {0, 0};
    // A blocked signal stays pending and would strike once the old mask is back. The zero time-out
    // takes it without waiting when there is none.
    while (sigtimedwait(&pipe_set_, nullptr, &zero) > 0) {}
    pthread_sigmask(SIG_SETMASK, &old_set_, nullptr);
  }
  PipeSignalBlock(const PipeSignalBlock&) = delete;
  PipeSignalBlock& operator=(const PipeSignalBlock&) = delete;

 private:
  sigset_t pipe_set_, old_set_;
};


using launcher_core::err;
using launcher_core::Result;
using clock = std::chrono::steady_clock;

std::error_code errno_code(int e) { return std::error_code(e, std::generic_category()); }

// Resets the number, so a second close cannot hit a descriptor that has since been given the same
// number.
void close_fd(int& fd) {
  if (fd >= 0) ::close(fd);
  fd = -1;
}

// Code and signal exclude each other: exit(3) gives code 3, while a SIGKILL gives signal 9 and no
// code.
ExitStatus decode(int status) {
  ExitStatus s;
  if (WIFEXITED(status)) s.code = WEXITSTATUS(status);
  else if (WIFSIGNALED(status)) s.signal = WTERMSIG(status);
  return s;
}

// Takes the launcher's environment without the names in env or env_remove, then adds env. Removal
// wins: with A=1 in env and A in env_remove, the child has no A.
std::vector<std::string> build_env(const Command& c) {
  std::vector<std::string> env;
  for (char** e = environ; e && *e; ++e) {
    std::string_view entry(*e);
    std::string_view name = entry.substr(0, entry.find('='));
    bool replaced = false;
    for (const auto& [k, v] : c.env) replaced = replaced || k == name;
    for (const auto& k : c.env_remove) replaced = replaced || k == name;
    if (!replaced) env.emplace_back(entry);
  }
  for (const auto& [k, v] : c.env) {
    bool removed = false;
    for (const auto& r : c.env_remove) removed = removed || r == k;
    if (!removed) env.push_back(k + "=" + v);
  }
  return env;
}

// Closes the ends still held when it goes out of scope; an end that is handed on must be set to -1
// first.
struct Pipe {
  int fds[2] = {-1, -1};
  ~Pipe() { close_fd(fds[0]); close_fd(fds[1]); }
};

}  // namespace

std::string ProcessError::to_string() const {
  return (kind == Kind::Spawn ? "无法启动程序：" : "进程读写失败：") + what + "（" + code.message() + "）";
}

Child::Child(Child&& o) noexcept { *this = std::move(o); }
Child& Child::operator=(Child&& o) noexcept {
  if (this != &o) {
    // The process held so far is killed and reaped before the other one is taken over.
    release();
    pid_ = std::exchange(o.pid_, -1);
    in_ = std::exchange(o.in_, -1);
    out_ = std::exchange(o.out_, -1);
    err_ = std::exchange(o.err_, -1);
    status_ = std::exchange(o.status_, std::nullopt);
  }
  return *this;
}
Child::~Child() { release(); }

// Killing first keeps the wait from lasting as long as the child would, and the wait leaves no
// zombie behind. A child with a stored status is already reaped and is left alone.
void Child::release() {
  close_fd(in_);
  close_fd(out_);
  close_fd(err_);
  if (pid_ > 0 && !status_) {
    (void)kill();
    (void)wait();
  }
  pid_ = -1;
}

// Clearing pid_ first makes release() close the pipes and leave the process running.
void Child::detach() {
  status_.reset();
  pid_ = -1;
  release();
}

void Child::close_stdin() { close_fd(in_); }

launcher_core::Status<ProcessError> Child::kill() {
  // Once a child is reaped its number may belong to another process, so no signal is sent any
  // more.
  if (pid_ <= 0 || status_) return launcher_core::ok_unit();
  // The child leads its own group; killing the group also ends what it started.
  if (::kill(-pid_, SIGKILL) == 0) return launcher_core::ok_unit();
  // Falls back to the child alone when the group cannot be signalled. ESRCH means it is already
  // gone, which is as good as killed.
  if (::kill(pid_, SIGKILL) == 0 || errno == ESRCH) return launcher_core::ok_unit();
  return launcher_core::err(ProcessError{ProcessError::Kind::Io, std::error_code(errno, std::generic_category()), "kill"});
}

Result<std::optional<ExitStatus>, ProcessError> Child::try_wait() {
  if (status_) return status_;
  int status = 0;
  pid_t r;
  do r = ::waitpid(pid_, &status, WNOHANG);
  while (r < 0 && errno == EINTR);
  if (r < 0) return err(ProcessError{ProcessError::Kind::Io, errno_code(errno), "waitpid"});
  // 0 from waitpid means still running, which the caller sees as a success holding nullopt.
  if (r == 0) return std::optional<ExitStatus>{};
  status_ = decode(status);
  return status_;
}

Result<ExitStatus, ProcessError> Child::wait() {
  if (status_) return *status_;
  int status = 0;
  pid_t r;
  do r = ::waitpid(pid_, &status, 0);
  while (r < 0 && errno == EINTR);
  if (r < 0) return err(ProcessError{ProcessError::Kind::Io, errno_code(errno), "waitpid"});
  status_ = decode(status);
  return *status_;
}

// waitpid knows no time limit, so this asks again and again, with pauses of 1, 2, 4, 8, 16 and
// then 20 ms: a quick end is noticed fast and a long wait costs little. The child is asked once
// even when the time-out is 0.
Result<std::optional<ExitStatus>, ProcessError> Child::wait_for(std::chrono::milliseconds timeout) {
  const auto deadline = clock::now() + timeout;
  auto pause = std::chrono::milliseconds(1);
  while (true) {
    auto s = try_wait();
    if (!s || *s) return s;
    auto now = clock::now();
    if (now >= deadline) return std::optional<ExitStatus>{};
    std::this_thread::sleep_for(std::min<clock::duration>(pause, deadline - now));
    pause = std::min(pause * 2, std::chrono::milliseconds(20));
  }
}

Result<Child, ProcessError> spawn(const Command& c) {
  // Reports an errno with the program's name. The pipes and the spawn settings are held by guards,
  // so returning through this at any step leaves nothing open.
  auto fail = [&](int e) { return err(ProcessError{ProcessError::Kind::Spawn, errno_code(e), c.program}); };
  Pipe in, out, er;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  struct ActionsGuard {
    posix_spawn_file_actions_t* a;
    ~ActionsGuard() { posix_spawn_file_actions_destroy(a); }
  } actions_guard{&actions};

  // What the child gets at 0, 1 and 2 (-1: the launcher's), for a child that ends with the launcher.
  int child_stdio[3] = {-1, -1, -1};
  Pipe nulls;
  // Prepares one standard stream and returns 0 or an errno. The choice goes into the file actions
  // for posix_spawn and, for pipes and the bound null device, into child_stdio for spawn_bound().
  auto setup = [&](Stdio mode, Pipe& p, int target, bool child_reads) -> int {
    if (mode == Stdio::Inherit) return 0;
    if (mode == Stdio::Null) {
      if (c.ends_with_launcher) {
        // Index 0 holds the null device opened for reading and index 1 for writing, so stdout and
        // stderr share one descriptor.
        int& null_fd = nulls.fds[child_reads ? 0 : 1];
        if (null_fd < 0) null_fd = ::open("/dev/null", (child_reads ? O_RDONLY : O_WRONLY) | O_CLOEXEC);
        if (null_fd < 0) return errno;
        child_stdio[target] = null_fd;
        return 0;
      }
      return posix_spawn_file_actions_addopen(&actions, target, "/dev/null",
                                              child_reads ? O_RDONLY : O_WRONLY, 0);
    }
    // Both ends close on exec, and the copy made at `target` does not carry that flag. An end that
    // leaked into a child would keep the pipe open, and the reader would never see its end.
    if (::pipe2(p.fds, O_CLOEXEC) != 0) return errno;
    child_stdio[target] = p.fds[child_reads ? 0 : 1];
    return posix_spawn_file_actions_adddup2(&actions, p.fds[child_reads ? 0 : 1], target);
  };
  if (int e = setup(c.stdin_mode, in, 0, true)) return fail(e);
  if (int e = setup(c.stdout_mode, out, 1, false)) return fail(e);
  if (int e = setup(c.stderr_mode, er, 2, false)) return fail(e);
  if (c.cwd) {
    if (int e = posix_spawn_file_actions_addchdir_np(&actions, c.cwd->c_str())) return fail(e);
  }
  // The child gets its three standard streams and the descriptors it is told to keep, nothing
  // else. Descriptors opened without close-on-exec (the network library's sockets are) would
  // otherwise live on in the game: a connection the launcher closed would stay open in the game,
  // and the page waiting on it hangs. A kept descriptor is duplicated onto itself, which clears its
  // close-on-exec in the child only (glibc 2.29 on); the numbers between the kept ones are closed
  // one by one (a number not open is passed over), the rest at once.
  std::vector<int> keep;
  for (int fd : c.keep_fds)
    if (fd > 2) keep.push_back(fd);
  // The loop below walks upwards through the numbers once, so they must be in order and without
  // duplicates.
  std::sort(keep.begin(), keep.end());
  keep.erase(std::unique(keep.begin(), keep.end()), keep.end());
  int next = 3;
  // With 5 and 7 to keep, this closes 3 and 4, keeps 5, closes 6, keeps 7, and everything from 8
  // on is closed after the loop.
  for (int fd : keep) {
    for (; next < fd; ++next)
      if (int e = posix_spawn_file_actions_addclose(&actions, next)) return fail(e);
    if (int e = posix_spawn_file_actions_adddup2(&actions, fd, fd)) return fail(e);
    next = fd + 1;
  }
  if (int e = posix_spawn_file_actions_addclosefrom_np(&actions, next)) return fail(e);

  posix_spawnattr_t attr;
  posix_spawnattr_init(&attr);
  struct AttrGuard {
    posix_spawnattr_t* a;
    ~AttrGuard() { posix_spawnattr_destroy(a); }
  } attr_guard{&attr};
  // A signal mask and ignored signals survive exec. The child therefore starts with nothing
  // blocked and with the default handling of these three, whatever the launcher has set.
  sigset_t empty, defaults;
  sigemptyset(&empty);
  sigemptyset(&defaults);
  sigaddset(&defaults, SIGPIPE);
  sigaddset(&defaults, SIGINT);
  sigaddset(&defaults, SIGTERM);
  posix_spawnattr_setsigmask(&attr, &empty);
  posix_spawnattr_setsigdefault(&attr, &defaults);
  // 0 makes the child the leader of a new group whose number is its own pid; kill() relies on this
  // to reach the whole group.
  posix_spawnattr_setpgroup(&attr, 0);
  posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGMASK |
                                      POSIX_SPAWN_SETSIGDEF);

  std::vector<std::string> args;
  args.push_back(c.program);
  args.insert(args.end(), c.args.begin(), c.args.end());
  std::vector<char*> argv;
  // argv and envp point into the strings of `args` and `env`, so those lists must be complete
  // before this and stay unchanged until the child is started.
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  std::vector<std::string> env = build_env(c);
  std::vector<char*> envp;
  for (auto& e : env) envp.push_back(e.data());
  envp.push_back(nullptr);

  pid_t pid = -1;
  // A name with a slash is used as a path; a bare one is looked up in PATH.
  bool search = c.program.find('/') == std::string::npos;
  if (c.ends_with_launcher) {
    const BoundSpawn bound{c.program.c_str(), search, argv.data(), envp.data(),
                           {child_stdio[0], child_stdio[1], child_stdio[2]}, c.cwd ? c.cwd->c_str() : nullptr, &keep};
    if (int bound_error = spawn_bound(bound, pid)) return fail(bound_error);
    return Child(pid, std::exchange(in.fds[1], -1), std::exchange(out.fds[0], -1), std::exchange(er.fds[0], -1));
  }
  int e = search ? posix_spawnp(&pid, c.program.c_str(), &actions, &attr, argv.data(), envp.data())
                 : posix_spawn(&pid, c.program.c_str(), &actions, &attr, argv.data(), envp.data());
  if (e != 0) return fail(e);

  // The launcher's ends move to the Child, and the -1 left behind keeps the Pipe destructors from
  // closing them. The child's ends are closed here on return, without which its output would never
  // seem to end.
  Child child(pid, std::exchange(in.fds[1], -1), std::exchange(out.fds[0], -1),
              std::exchange(er.fds[0], -1));
  return child;
}

Result<Output, ProcessError> run(Command command, std::string_view input,
                                 std::optional<std::chrono::milliseconds> timeout,
                                 const std::function<bool()>& stopped) {
  // Replaces the modes the caller has set, since the loop below feeds and reads all three streams.
  command.stdin_mode = command.stdout_mode = command.stderr_mode = Stdio::Pipe;
  auto spawned = spawn(command);
  if (!spawned) return err(std::move(spawned).error());
  Child child = std::move(*spawned);

  // A child that closes its input early must not kill us with SIGPIPE.
  PipeSignalBlock pipe_signal;

  int in = child.stdin_fd();
  // A blocking write of a large input could deadlock: the launcher waits for room in the pipe
  // while the child waits for its own full output to be read.
  if (in >= 0) ::fcntl(in, F_SETFL, ::fcntl(in, F_GETFL) | O_NONBLOCK);
  size_t written = 0;
  // With nothing to feed, the child sees the end of its input at once.
  if (input.empty()) child.close_stdin();

  Output result;
  // Copies of the numbers, not owners: -1 here says the stream has ended, while the Child still
  // holds the descriptor.
  int out_fd = child.stdout_fd(), err_fd = child.stderr_fd();
  const auto deadline = timeout ? clock::now() + *timeout : clock::time_point::max();
  // Whether the wait ends here: the time-out ran out, or the stop was asked.
  const auto ended = [&] {
    // The assignments are meant: they set the flag that tells the caller why it ended, and return
    // true. The stop is asked first, so it wins when both hold.
    if (stopped && stopped()) return result.stopped = true;
    if (timeout && clock::now() >= deadline) return result.timed_out = true;
    return false;
  };
  // How long one poll may block: until the deadline, and no longer than the stop's period.
  const auto poll_ms = [&]() -> int {
    // -1 lets poll wait without limit, when there is neither a time-out nor a stop question.
    // Otherwise the shorter of the time left and kStopPoll counts, so a stop is noticed even while
    // the child is silent.
    long long ms = -1;
    if (timeout) ms = std::max<long long>(0, std::chrono::duration_cast<std::chrono::milliseconds>(deadline - clock::now()).count());
    if (stopped) ms = ms < 0 ? kStopPoll.count() : std::min<long long>(ms, kStopPoll.count());
    return static_cast<int>(std::min<long long>(ms, 1 << 30));
  };
  char buf[65536];
  while (child.stdin_fd() >= 0 || out_fd >= 0 || err_fd >= 0) {
    if (ended()) break;
    pollfd fds[3];
    nfds_t n = 0;
    if (child.stdin_fd() >= 0) fds[n++] = {child.stdin_fd(), POLLOUT, 0};
    if (out_fd >= 0) fds[n++] = {out_fd, POLLIN, 0};
    if (err_fd >= 0) fds[n++] = {err_fd, POLLIN, 0};
    int r = ::poll(fds, n, poll_ms());
    if (r < 0) {
      if (errno == EINTR) continue;
      return err(ProcessError{ProcessError::Kind::Io, errno_code(errno), "poll"});
    }
    for (nfds_t i = 0; i < n; ++i) {
      // Hang-ups and errors count as well: the read or write that follows then brings out the end
      // of the stream.
      if (!fds[i].revents) continue;
      if (fds[i].fd == child.stdin_fd()) {
        ssize_t w = ::write(fds[i].fd, input.data() + written, input.size() - written);
        if (w > 0) written += static_cast<size_t>(w);
        // A closed or broken input ends the feeding; the output still gets read.
        if ((w < 0 && errno != EAGAIN && errno != EINTR) || written == input.size()) child.close_stdin();
        continue;
      }
      ssize_t got = ::read(fds[i].fd, buf, sizeof buf);
      if (got < 0 && (errno == EAGAIN || errno == EINTR)) continue;
      std::string& sink = fds[i].fd == out_fd ? result.out : result.err;
      if (got > 0) {
        sink.append(buf, static_cast<size_t>(got));
      } else {
        // End of stream (or an error that ends it): the Child handle closes the descriptor.
        (fds[i].fd == out_fd ? out_fd : err_fd) = -1;
      }
    }
  }
  // The streams have ended; the child may still run (it closed them, or handed them on).
  while (!result.timed_out && !result.stopped) {
    // With neither limit this blocks in wait(). Otherwise it waits in slices of the time left or
    // kStopPoll, whichever is shorter, and asks ended() after each.
    std::optional<std::chrono::milliseconds> wait;
    if (timeout) wait = std::max(std::chrono::duration_cast<std::chrono::milliseconds>(deadline - clock::now()), std::chrono::milliseconds(0));
    if (stopped) wait = wait ? std::min(*wait, kStopPoll) : kStopPoll;
    if (!wait) {
      auto status = child.wait();
      if (!status) return err(std::move(status).error());
      result.status = *status;
      return result;
    }
    auto status = child.wait_for(*wait);
    if (!status) return err(std::move(status).error());
    if (*status) {
      result.status = **status;
      return result;
    }
    if (ended()) break;
  }
  (void)child.kill();
  // The kill makes this wait short. The result is still a success: it holds the output read so
  // far, the flag that was set and the status of the ended child.
  auto status = child.wait();
  if (!status) return err(std::move(status).error());
  result.status = *status;
  return result;
}

}  // namespace launcher_platform::process

namespace launcher_platform::process {

// Done and a failed write close the input. Stopped and TimedOut leave it open, with part of the
// data possibly written, and the child running; what happens to it is up to the caller.
Result<Child::WriteOutcome, ProcessError> Child::write_stdin_and_close(std::string_view data,
                                                                       std::chrono::milliseconds timeout,
                                                                       const std::function<bool()>& stopped) {
  if (in_ < 0) return err(ProcessError{ProcessError::Kind::Io, std::make_error_code(std::errc::broken_pipe), "stdin"});
  PipeSignalBlock pipe_signal;

  ::fcntl(in_, F_SETFL, ::fcntl(in_, F_GETFL) | O_NONBLOCK);
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  size_t written = 0;
  while (written < data.size()) {
    if (stopped && stopped()) return WriteOutcome::Stopped;
    const auto now = std::chrono::steady_clock::now();
    if (now >= deadline) return WriteOutcome::TimedOut;
    pollfd fd{in_, POLLOUT, 0};
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - now).count();
    // The added 1 makes up for the rounding down, so the last fraction of a millisecond does not
    // spin with a wait of 0. The limit of 20 ms sets how often `stopped` is asked.
    int r = ::poll(&fd, 1, static_cast<int>(std::min<long long>(left + 1, 20)));
    if (r < 0 && errno != EINTR) return err(ProcessError{ProcessError::Kind::Io, {errno, std::generic_category()}, "stdin"});
    // Nothing ready or interrupted: go round again, past the stop and deadline checks.
    if (r <= 0) continue;
    ssize_t n = ::write(in_, data.data() + written, data.size() - written);
    if (n < 0) {
      if (errno == EAGAIN || errno == EINTR) continue;
      // Kept because closing the descriptor may change errno.
      int e = errno;
      close_stdin();
      return err(ProcessError{ProcessError::Kind::Io, {e, std::generic_category()}, "stdin"});
    }
    written += static_cast<size_t>(n);
  }
  close_stdin();
  return WriteOutcome::Done;
}

int current_pid() { return static_cast<int>(::getpid()); }

namespace {

bool is_token_char(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' || c == '_' ||
         c == '~' || c == '+' || c == '/' || c == '=' || c == '-';
}

// Where a piece of an over-long line ends: after the last character in the window that no token
// contains, else at the whole text.
size_t line_piece_end(std::string_view text) {
  // The search goes back kTokenWindow characters at most; a shorter text is searched to its
  // beginning.
  const size_t floor = text.size() > kTokenWindow ? text.size() - kTokenWindow : 0;
  // For "ab cd" the last character outside a token is the blank at index 2, so 3 is returned: "ab
  // " goes out and "cd" stays for the next piece.
  for (size_t i = text.size(); i > floor; --i)
    if (!is_token_char(text[i - 1])) return i;
  return text.size();
}

}  // namespace

// Blocks until the stream ends and then closes `fd`, so the caller hands over its ownership. The
// line passed on has no '\n' but keeps a '\r', and points into a buffer that changes after the
// call; on_line must copy what it wants to keep.
void read_lines(int fd, const std::function<void(std::string_view line)>& on_line) {
  constexpr size_t kMaxLine = kMaxLinePiece;
  if (fd < 0) return;
  std::string pending;
  char buf[65536];
  for (;;) {
    ssize_t n = ::read(fd, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    // A read error is treated like the end of the stream; what was gathered is still handed on.
    if (n <= 0) break;
    pending.append(buf, static_cast<size_t>(n));
    size_t start = 0;
    for (size_t nl; (nl = pending.find('\n', start)) != std::string::npos; start = nl + 1) {
      on_line(std::string_view(pending).substr(start, nl - start));
    }
    // Done once after all lines of this read: the unfinished rest moves to the front and waits for
    // more.
    pending.erase(0, start);
    // A line that never ends is handed on in pieces rather than held without bound.
    if (pending.size() > kMaxLine) {
      const size_t end = line_piece_end(pending);
      on_line(std::string_view(pending).substr(0, end));
      pending.erase(0, end);
    }
  }
  // The last line may come without a line end.
  if (!pending.empty()) on_line(pending);
  ::close(fd);
}

// Tries the entries of PATH in order and returns the first match: for "/a:/b" and "x" that is
// /a/x, then /b/x. An unset PATH gives nullopt.
std::optional<std::string> find_in_path(const std::string& name) {
  namespace stdfs = std::filesystem;
  const char* path = std::getenv("PATH");
  if (path == nullptr) return std::nullopt;
  std::string_view rest(path);
  while (true) {
    const auto colon = rest.find(':');
    const stdfs::path candidate = stdfs::path(std::string(rest.substr(0, colon))) / name;
    std::error_code ec;
    // An empty entry leaves just the bare name, which has no parent. It is skipped, so the working
    // directory is not searched by way of an empty entry.
    if (!candidate.parent_path().empty() && stdfs::is_regular_file(candidate, ec)) return candidate.string();
    if (colon == std::string_view::npos) return std::nullopt;
    rest.remove_prefix(colon + 1);
  }
}

}  // namespace launcher_platform::process
