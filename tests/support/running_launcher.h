// The real launcher as a child process in portable mode (or installed), in a private temporary folder with its own
// HOME and XDG folders, serving its browser bridge; tests call its commands like the page does.
#pragma once

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <functional>
#include <mutex>
#include <thread>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <nlohmann/json_fwd.hpp>


#include "core/net/http_client.h"
#include "platform/process.h"
#include "support/temp_dir.h"

namespace orvi_test {

class RunningLauncher {
 public:
  using Env = std::vector<std::pair<std::string, std::string>>;
  // `env` is added to (or replaces in) the defaults: HOME, XDG folders, ORVI_BRIDGE_OPEN=0. An
  // entry named `kRefuseOpenat2` is no variable of the program's: it runs (and each restart runs)
  // with openat2 answering that errno, "ENOSYS" or "EPERM"; one named `kRefuseCalls` the same with
  // the errno and the calls it names, "EPERM listmount" or "ENOSYS statx,name_to_handle_at"
  // (support/syscall_filter.h).
  static constexpr const char* kRefuseOpenat2 = "refuse openat2";
  static constexpr const char* kRefuseCalls = "refuse calls";
  // An entry named `kOwnMounts` runs the program (and each restart) in a mount namespace of its
  // own, private from the machine's: the mounts other programs (other tests) make or undo meanwhile
  // are no change of its table.
  static constexpr const char* kOwnMounts = "own mount namespace";
  // An entry named `kDuringStartWork` makes every start return once the bridge serves, without
  // waiting for the start's own work on the game folders (see `start_again`): for a test of what
  // the program answers while that work goes on. Among a start's `changes` it counts from that
  // start on, and with an empty value it is taken away.
  static constexpr const char* kDuringStartWork = "during start work";
  // `prepare` runs with the data folder (OrviData) before the program starts.
  explicit RunningLauncher(Env env = {}, const std::function<void(const std::filesystem::path& data)>& prepare = {});
  // The same in either mode: `Installed` keeps no portable marker beside the program, and its data
  // folder is `orvi-launcher` in its XDG_DATA_HOME (`data_home`).
  enum class Mode { Portable, Installed };
  RunningLauncher(Mode mode, Env env, const std::function<void(const std::filesystem::path& data)>& prepare);
  ~RunningLauncher();

  // POST /invoke/<command>: status and body (status 0 and the error text when no answer came
  // within `timeout`). The limits here and below are there for a hang only: on a loaded machine
  // an answer or a job takes many times what it takes on an idle one.
  std::pair<int, std::string> invoke(std::string_view command, std::string args, std::string token = {},
                                     std::chrono::milliseconds timeout = std::chrono::seconds(120));
  // GET of a path of the bridge: status, Content-Type and body.
  struct Fetched {
    int status = 0;
    std::string content_type;
    std::string body;
  };
  Fetched get(std::string_view path);

  // The bridge's address ("http://127.x.y.z:<port>") and token.
  const std::string& base() const { return base_; }
  const std::string& token() const { return token_; }
  const std::filesystem::path& root() const { return tmp_.path(); }
  // The running program's process id (-1 when none runs).
  int pid() const { return child_ ? static_cast<int>(child_->pid()) : -1; }
  // How long the last start took from the program's spawn to its address being read, less what
  // its main thread, which runs the start up to the bridge, waited for a processor meanwhile
  // (support/processor_waits.h): a loaded machine is no slow start.
  std::chrono::steady_clock::duration address_took() const { return address_took_; }
  // A plain start's `address_took` on the folders as they are, for a planted start to be timed
  // against: the program is stopped, started again and stopped again (it runs none after). Throws
  // when it did not stop within the hang limit.
  std::chrono::steady_clock::duration plain_start_took();
  // How long `work` took, less the most any thread of the program or of the test waited for a
  // processor meanwhile (support/processor_waits.h): a loaded machine is no slow answer.
  std::chrono::steady_clock::duration timed(const std::function<void()>& work) const;
  std::filesystem::path home() const { return tmp_ / "home"; }
  std::filesystem::path data_dir() const {
    return mode_ == Mode::Portable ? tmp_ / "app" / "OrviData" : data_home() / "orvi-launcher";
  }
  std::filesystem::path data_home() const { return tmp_ / "home" / "data"; }
  // The program's own folder.
  std::filesystem::path app_dir() const { return tmp_ / "app"; }
  // Where the program writes its logs: the portable data folder's while its portable marker is
  // there, else the local-data folder's (installed; below XDG_STATE_HOME).
  std::filesystem::path logs_dir() const;
  // How many times `message` stands in the program's logs so far (every run's).
  size_t logged_count(std::string_view message) const;

  // Ends the program with SIGTERM (as a desktop session ends it) and starts it again on the same
  // folders; false when it did not end by itself within 10 s.
  bool restart();
  // The same in steps, for a test that acts between the signal and the end: SIGTERM now;
  // `wait_stopped` waits for the end (false when it did not come within `within`: the program is
  // killed then), a limit for a hang only (a bound on how soon a quit ends is `quit_timed`'s);
  // `start_again` starts it on the same folders.
  void send_term();
  bool wait_stopped(std::chrono::milliseconds within = std::chrono::seconds(120));
  // A quit timed: SIGTERM now, then (given `once_closed`) waiting until the bridge no longer
  // answers and calling it there (a test opens the gate of its held work then), then waiting up to
  // `within` for the end. `took` runs from the signal, or from `once_closed`, less the most any
  // thread of the program waited for a processor meanwhile (support/processor_waits.h: a loaded
  // machine is no slow quit); `waited` is that wait. `code` is the exit code when the program
  // ended by itself.
  struct TimedQuit {
    bool ended = false;
    std::chrono::steady_clock::duration took{};
    std::chrono::steady_clock::duration waited{};
    std::optional<int> code;
  };
  TimedQuit quit_timed(std::chrono::milliseconds within, const std::function<void()>& once_closed = {});
  // How the program ended at the last `wait_stopped` that saw it end by itself.
  std::optional<launcher_platform::process::ExitStatus> last_exit() const { return last_exit_; }
  // Ends the program with SIGKILL (as a crash or a killed session would), nothing else of its
  // group, and starts it again on the same folders, with `changes` to its environment as for
  // `start_again`.
  void kill_and_restart(const Env& changes = {});
  // Whether the program ended by itself within `timeout` (a named kill point of the test build).
  bool ended_within(std::chrono::milliseconds timeout);
  // Starts the program again once it has ended, with `changes` to its environment (an empty value
  // takes the variable away).
  // Every start here (this one, the constructor's, a restart's) returns once the program serves
  // its bridge and has done its own start's work on the game folders (the worlds' tidy, the
  // content recovery, the settles: each holds a folder's turn for a moment, which a change or a
  // launch meeting it is refused for), unless a test gate holds that work or a pause slows it (an
  // `ORVI_TEST_HOLD_…` or `…_PAUSE_MS` variable set), `kDuringStartWork` was given, or the program
  // ends first. A start whose work has not ended within 600 s (a hang) fails the test.
  void start_again(const Env& changes = {});
  // The same without waiting for its bridge: for a test that acts while the start is under way
  // (`invoke` answers nothing then).
  void start_again_unserved(const Env& changes = {});

 private:
  void start();
  void wait_start_work(size_t ends_before);
  bool terminate();
  void change_env(const Env& changes);
  Mode mode_ = Mode::Portable;
  bool during_start_work_ = false;
  TempDir tmp_;
  launcher_platform::process::Command command_;
  std::optional<launcher_platform::process::Child> child_;
  std::optional<launcher_platform::process::ExitStatus> last_exit_;
  std::string base_;
  std::string token_;
  std::chrono::steady_clock::duration address_took_{};
  launcher_core::net::ClientHandle client_;
};

// The bridge's event stream as the page reads it, taken in on a thread of its own from the moment
// the constructor returns (the stream is open by then, so no later event is missed).
class EventStream {
 public:
  struct Event {
    std::string name;
    std::string data;  // the payload JSON
  };
  explicit EventStream(const RunningLauncher& launcher);
  ~EventStream();
  EventStream(const EventStream&) = delete;
  EventStream& operator=(const EventStream&) = delete;

  std::vector<Event> events() const;
  // Waits until `done` holds for the events so far (checked at each new event); false when
  // `timeout` passed first or the stream ended.
  bool wait_until(const std::function<bool(const std::vector<Event>&)>& done, std::chrono::milliseconds timeout);

 private:
  void read_loop();

  int fd_ = -1;
  std::string buffer_;
  mutable std::mutex mu_;  // guards: events_, ended_
  std::condition_variable changed_;
  std::vector<Event> events_;
  bool ended_ = false;
  std::thread reader_;
};

// Reads a starting launcher's output `fd` until it prints its bridge's address
// ("http://127.x.y.z:<port>/#token=<token>"): the base and the token. Throws when none came within
// `timeout` or the output ended first.
std::pair<std::string, std::string> read_bridge_address(int fd, std::chrono::milliseconds timeout);

// The job's row of `jobs_history` once it has left the running state; null when it has not within
// `timeout` (the program is a real process, so this waits in real time, polling every 50 ms).
nlohmann::json wait_for_job(RunningLauncher& launcher, std::string_view id,
                            std::chrono::milliseconds timeout = std::chrono::seconds(120));
// The same for the first job of that title (one the program starts by itself, say).
nlohmann::json wait_for_job_titled(RunningLauncher& launcher, std::string_view title,
                                   std::chrono::milliseconds timeout = std::chrono::seconds(120));
// Whether `done` holds within `timeout`, asked every 20 ms: for what a real process does in the
// background after it answers (a work folder it removes once its job has ended, say).
bool comes_within(const std::function<bool()>& done, std::chrono::milliseconds timeout);
// The text of every log file of the launcher's data folder, one after the other (read once it has
// stopped, for a log that is whole).
std::string launcher_log_text(const RunningLauncher& l);
// Calls `command` with `args` over the bridge, expects status `want` (a gtest failure otherwise)
// and gives the parsed answer (discarded when it is not JSON).
nlohmann::json call(RunningLauncher& l, std::string_view command, const nlohmann::json& args, int want = 200);
// The last "session-updated" of `instance` among `events` once its launch ended with an error; null
// before that.
nlohmann::json failed_session(const std::vector<EventStream::Event>& events, const std::string& instance);
// Waits (at most `within`) until the process `pid` holds the folder `dir` open (as a held stage
// folder is); false when it did not.
bool wait_folder_held(int pid, const std::filesystem::path& dir, std::chrono::milliseconds within);

// ORVI_TEST_CA_FILE and ORVI_TEST_CONNECT_TO sending `hosts` (port 443) to a fake on `port`.
RunningLauncher::Env seams_to_fake(const std::vector<std::string>& hosts, uint16_t port);
// Adds `more` (entries in the ORVI_TEST_CONNECT_TO form) to the environment's ORVI_TEST_CONNECT_TO.
void add_connect_to(RunningLauncher::Env& env, const std::string& more);

}  // namespace orvi_test

// Skips the calling test when the launcher was built without its network test seams, which the
// tests that point it at the fakes need.
#ifdef ORVI_TEST_SEAMS_BUILT
#define ORVI_SKIP_WITHOUT_TEST_SEAMS() static_cast<void>(0)
#else
#define ORVI_SKIP_WITHOUT_TEST_SEAMS() \
  GTEST_SKIP() << "the launcher was built without the network test seams (ORVI_TEST_SEAMS)"
#endif
