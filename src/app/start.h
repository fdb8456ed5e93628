// Application start without the window: registration of the command and event names, the
// compiled-in shell configuration (built on its own thread with an 8 MiB stack), the choice
// between installed and portable mode (the marker "Orvi.portable" beside the executable, the
// data folder "OrviData"), the one-time move of the earlier identifier's data, the
// single-instance guard of installed mode (a later start hands its arguments over and prints the
// running copy's answer, the interface's address), the exclusive lock on the data folder's
// ".launcher.lock" in both modes (a second copy on one data folder is refused), logging, and then
// the run loop. Exit codes: the loop's code, 1 for a portable failure or a failed start, 101 when
// the compiled-in configuration cannot be built.
//
// Seams for later work: StartHooks. The command registry is assembled by `register_names`; the
// second-start handler `on_second_start`; the shell (browser bridge, later the window) replaces
// `run_loop`, which by default waits for SIGINT/SIGTERM (wait_for_shutdown).
#pragma once

#include <signal.h>

#include <array>
#include <atomic>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/earlier_data.h"
#include "app/own_files.h"
#include "base/result.h"
#include "platform/file_lock.h"
#include "platform/single_instance.h"

namespace launcher_app {

// Build constants. The earlier identifier is the folder name that older builds used for their
// data; its folders are moved to the current identifier once, in installed mode.
inline constexpr std::string_view kAppIdentifier = "orvi-launcher";
inline constexpr std::string_view kEarlierAppIdentifier = "orvi-launcher-legacy";

inline constexpr std::string_view kPortableMarker = "Orvi.portable";
inline constexpr std::string_view kPortableDataDir = "OrviData";
inline constexpr std::string_view kLockFileName = ".launcher.lock";
inline constexpr std::string_view kWindowStateFile = ".window-state.json";
// The log folder's name, in the local-data folder (installed) or the portable data folder.
inline constexpr std::string_view kLogFolderName = "logs";

inline constexpr int kExitFailure = 1;
inline constexpr int kExitConfigFailed = 101;

// ---- compiled-in configuration ----

struct ShellConfig {
  std::string main_window_label = "main";
  std::string content_security_policy;
};
std::string content_security_policy();
// The same policy as the desktop window serves it: the interface's own scheme is 'self', images
// may also come from the image scheme, and nothing but the page itself is reachable for scripts.
std::string window_content_security_policy();
launcher_core::Result<ShellConfig, std::string> build_shell_config();

// Runs `build` on a fresh thread with an 8 MiB stack and waits for it. Failing to create the
// thread is fatal ("unable to create thread with 8MiB stack").
launcher_core::Result<ShellConfig, std::string> build_on_config_thread(
    const std::function<launcher_core::Result<ShellConfig, std::string>()>& build);

// ---- data location ----

struct DataLocation {
  bool portable = false;
  std::filesystem::path portable_dir;   // full path of OrviData (portable mode)
  launcher_platform::FileLock lock;     // held for the life of the process (portable mode)
};

// The portable decision for an executable at `exe`. The error is the failure text that follows
// "无法打开 Orvi 便携版。".
launcher_core::Result<DataLocation, std::string> decide_data_location(const std::filesystem::path& exe);

// Where the application keeps things. Portable: OrviData, with webview/, caches/ and logs/.
// Installed: <roaming>/<id> for data and configuration, <local>/<id> for the webview profile,
// <local>/<id>/logs for the log and <cache>/<id> for caches.
struct AppFolders {
  std::filesystem::path config;
  std::filesystem::path data;
  std::filesystem::path local_data;
  std::filesystem::path cache;
  std::filesystem::path log;
};
launcher_core::Result<AppFolders, std::string> resolve_app_folders(const DataLocation& location);

// ---- command-line helpers ----

// `first` must be exactly "--open-mrpack" and `second` the absolute path of an existing file
// (links followed) named "<something>.mrpack" in any letter case.
std::optional<std::filesystem::path> open_mrpack_arg(std::optional<std::string_view> first,
                                                     std::optional<std::string_view> second);

// The trimmed argument right after the first occurrence of `flag`; none when absent, last,
// empty after trimming or starting with "--".
std::optional<std::string> flag_value(const std::vector<std::string>& args, std::string_view flag);

// What a later start is told when it hands over: the line with the interface's address once the
// shell serves it (empty before).
struct HandoverNote {
  // guards: text
  std::mutex mutex;
  std::string text;
};

// The modpack file handed to the program, taken over by the drop intake later.
struct ShellPack {
  std::mutex mutex;  // guards: file, requested
  std::optional<std::filesystem::path> file;
  bool requested = false;
};

// Later starts handed over by the single-instance guard, kept until the setup step installs the
// handler that acts on them (the guard listens before the application state exists). Delivered
// in arrival order, one at a time.
class SecondStartRelay {
 public:
  using Handler = std::function<void(launcher_platform::SecondStart)>;
  // Runs the handler, or keeps the start while there is none.
  void deliver(launcher_platform::SecondStart start);
  // Replays the kept starts through `handler`, then hands it every later one; an empty handler
  // keeps them again (the state they reached is going away).
  void install(Handler handler);

 private:
  std::mutex mutex_;  // guards: handler_, waiting_ (and the order of deliveries)
  Handler handler_;
  std::vector<launcher_platform::SecondStart> waiting_;
};

// ---- the start ----

// What the start hands on to the setup step and the shell.
struct AppContext {
  std::vector<std::string> args;
  ShellConfig config;
  bool portable = false;
  AppFolders folders;
  std::vector<AppDataMove> moves;
  // What the player is told about the earlier data this start could not move in (none: nothing).
  std::shared_ptr<EarlierDataNotice> earlier_data;
  std::shared_ptr<ShellPack> shell_pack;
  std::shared_ptr<HandoverNote> handover = std::make_shared<HandoverNote>();
  // Set by the shell when a self-update is in place: once the loop has ended, the start runs the
  // new executable with the same arguments in place of this process.
  std::atomic<bool> restart{false};
  std::shared_ptr<SecondStartRelay> second_starts = std::make_shared<SecondStartRelay>();
};

// Signals the bridge's run loop to end, as SIGTERM would (async-signal-safe).
void request_shutdown();

struct StartHooks {
  // Assembles the command table and registers the event types, first of all; the error of a
  // name registered twice stops the start.
  std::function<std::optional<std::string>()> register_names;
  // A later start's arguments and working folder (installed mode), on the guard's thread.
  // Default: the context's SecondStartRelay.
  std::function<void(launcher_platform::SecondStart)> on_second_start;
  // The shell's run loop; its result is the exit code. Default: wait_for_shutdown.
  std::function<int(AppContext&)> run_loop;
  // Shows the portable failure's message box (title, text); empty: the platform's box (a line on
  // standard error).
  std::function<void(std::string_view, std::string_view)> show_error;
  // The arguments a restart after a self-update starts the new executable with (the program's
  // own, as it was started); empty: the arguments given to run_app.
  std::vector<std::string> restart_args;
  // What the program's writers declare as the launcher's own in its folders (app/own_files.h), for
  // the retry of a failed data move; the start's own writes are added to it.
  OwnFiles own_files;
};

// What the start itself writes in the folders it decides: the data folder's lock, and the log
// folder in the local-data folder (installed mode).
OwnFiles start_own_files();

// Starts the desktop application; returns the process's exit code.
int run_app(const std::vector<std::string>& args, const StartHooks& hooks = {});

// Blocks until SIGINT or SIGTERM arrives; returns 0. Stands in for the shell's event loop.
int wait_for_shutdown();

// Catches SIGINT and SIGTERM from construction on, so a request to end that arrives while the
// shell is still starting is not lost; wait() blocks until one has arrived. The earlier handlers
// come back when it is destroyed. One at a time per process.
class ShutdownSignals {
 public:
  ShutdownSignals();
  ~ShutdownSignals();
  ShutdownSignals(const ShutdownSignals&) = delete;
  ShutdownSignals& operator=(const ShutdownSignals&) = delete;
  int wait();
  // Whether SIGINT or SIGTERM has arrived (without waiting), for work that runs before the wait.
  bool asked() const;

 private:
  bool armed_ = false;
  struct sigaction old_int_ {};
  struct sigaction old_term_ {};
};

}  // namespace launcher_app
