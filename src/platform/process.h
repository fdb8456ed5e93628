// Child processes: start a program with arguments, added environment variables and a working
// folder, in its own process group, with pipes for its standard streams; kill the whole group;
// wait with a time-out. A child gets its standard streams and only the descriptors it is told to keep. `run` feeds standard input and drains output and error together, so a
// child that writes a lot to both never blocks; a wait that a quit must end (a dialog, a hook)
// passes its stop, which kills the group. Linux implementation: posix_spawn.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <utility>
#include <vector>

#include "base/result.h"

namespace launcher_platform::process {

enum class Stdio { Inherit, Null, Pipe };

struct Command {
  std::string program;  // a path, or a bare name looked up in PATH
  std::vector<std::string> args;
  // Added to (or replacing in) the launcher's own environment.
  std::vector<std::pair<std::string, std::string>> env;
  // Left out of the child's environment, inherited or added.
  std::vector<std::string> env_remove;
  std::optional<std::filesystem::path> cwd;  // default: the launcher's working folder
  Stdio stdin_mode = Stdio::Inherit;
  Stdio stdout_mode = Stdio::Inherit;
  Stdio stderr_mode = Stdio::Inherit;
  // Descriptors of the launcher the child keeps open at the same numbers (every other one above
  // the standard streams is closed in it): a folder held open and reached as /proc/self/fd/<n>/…
  // is then reached by the same path in the child.
  std::vector<int> keep_fds{};
  // The child is killed (SIGKILL) when the thread that starts it ends, the launcher's end, a kill
  // of it included: for a child whose work means nothing once the launcher is gone (an installer's
  // processor). The starting thread must wait for the child (it then lives as long as the child
  // does). Never for the game or a program started for the player, which outlive the launcher.
  bool ends_with_launcher = false;
};

struct ExitStatus {
  std::optional<int> code;    // normal exit
  std::optional<int> signal;  // ended by a signal
  bool success() const { return code && *code == 0; }
};

struct ProcessError {
  enum class Kind { Spawn, Io };
  Kind kind;
  std::error_code code;
  std::string what;  // the program or the step that failed
  std::string to_string() const;
};

class Child {
 public:
  Child(Child&&) noexcept;
  Child& operator=(Child&&) noexcept;
  Child(const Child&) = delete;
  Child& operator=(const Child&) = delete;
  // A child still running when its handle goes is killed (with its group) and reaped.
  ~Child();

  pid_t pid() const { return pid_; }
  // The parent's ends of the pipes; -1 when that stream is not a pipe (or was closed).
  int stdin_fd() const { return in_; }
  int stdout_fd() const { return out_; }
  int stderr_fd() const { return err_; }
  void close_stdin();

  // Lets the child go on by itself: the handle forgets it (its pipes closed) without killing or
  // awaiting it.
  void detach();
  // SIGKILL to the child's process group (or the child alone). Harmless after the child has
  // ended; an error only when the signal could not be sent to a child that is still there.
  launcher_core::Status<ProcessError> kill();
  // Writes `data` to standard input and closes it. Gives up when `timeout` passes (TimedOut) or
  // when `stopped` turns true (Stopped; asked every few milliseconds). A child that closed its
  // input early is an I/O error, never a SIGPIPE.
  enum class WriteOutcome { Done, TimedOut, Stopped };
  launcher_core::Result<WriteOutcome, ProcessError> write_stdin_and_close(std::string_view data,
                                                                          std::chrono::milliseconds timeout,
                                                                          const std::function<bool()>& stopped);
  // Takes the parent's end of standard output or error: the caller reads it with read_lines.
  int take_stdout() { return std::exchange(out_, -1); }
  int take_stderr() { return std::exchange(err_, -1); }
  // The exit status once ended, nullopt while running.
  launcher_core::Result<std::optional<ExitStatus>, ProcessError> try_wait();
  launcher_core::Result<ExitStatus, ProcessError> wait();
  // nullopt when the child is still running after `timeout`.
  launcher_core::Result<std::optional<ExitStatus>, ProcessError> wait_for(
      std::chrono::milliseconds timeout);

 private:
  friend launcher_core::Result<Child, ProcessError> spawn(const Command&);
  Child(pid_t pid, int in, int out, int err) : pid_(pid), in_(in), out_(out), err_(err) {}
  void release();

  pid_t pid_ = -1;
  int in_ = -1, out_ = -1, err_ = -1;
  std::optional<ExitStatus> status_;
};

launcher_core::Result<Child, ProcessError> spawn(const Command& command);

// The first regular file of that name in a folder of PATH (an empty entry skipped); none when
// PATH names none.
std::optional<std::string> find_in_path(const std::string& name);

// This program's own process id.
int current_pid();

// Reads a stream until its end, handing every line (without the line feed; a last line without
// one too) to `on_line`, then closes it. Blocks the calling thread. A line longer than
// kMaxLinePiece is handed on in pieces, each cut after a character that cannot belong to a token
// (anything but ASCII letters, digits and "._~+/=-") when one lies in its last kTokenWindow
// bytes, so a secret is never split between two pieces and the scrub of each piece still sees it.
inline constexpr size_t kMaxLinePiece = size_t(1) << 20;
inline constexpr size_t kTokenWindow = size_t(1) << 16;
void read_lines(int fd, const std::function<void(std::string_view line)>& on_line);

struct Output {
  ExitStatus status;
  std::string out;
  std::string err;
  bool timed_out = false;  // the group was killed when the time-out ran out
  bool stopped = false;    // the group was killed when `stopped` answered true
};

// How often `run` asks its stop while the child runs.
inline constexpr std::chrono::milliseconds kStopPoll{50};

// Starts the command with all three streams piped, writes `input` to its standard input and
// closes it, collects output and error until both end, and waits. When `timeout` passes first,
// the process group is killed and timed_out is set; when `stopped` answers true first (asked
// every kStopPoll), the group is killed and reaped and `stopped` is set.
launcher_core::Result<Output, ProcessError> run(Command command, std::string_view input = {},
                                                std::optional<std::chrono::milliseconds> timeout = {},
                                                const std::function<bool()>& stopped = {});

}  // namespace launcher_platform::process
