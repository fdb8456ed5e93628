// AppState: the long-lived services of the running application, handed to every command. The
// subsystem modules build it (app/setup/module.h): each module's setup step fills its members; a
// subsystem added later keeps its services in `module_services` instead of adding members here.
// The record is never replaced or locked as a whole: each field is immutable after the setup
// sequence or guards itself.
#pragma once

#include <atomic>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/module_services.h"
#include "core/loaders/catalog.h"
#include "core/loaders/context.h"

namespace launcher_core::config {
class SettingsStore;
class UiPrefsStore;
}

namespace launcher_core::net {
class NetState;
}

namespace launcher_core::auth {
class AccountsService;
}

namespace launcher_core::meta::manifest {
class GameVersionCatalog;
}

namespace launcher_core::jobs {
class JobCenter;
class JobHandle;
class RetryStarters;
class GameDirTurns;
class PathHolds;
}  // namespace launcher_core::jobs

namespace launcher_core::sync {
class LibraryLocks;
}

namespace launcher_core::fs {
class OwnWork;
}

namespace launcher_core::launch::gpu {
struct GpuLedger;
}

namespace launcher_core::java::prefs {
class JavaPrefsStore;
}
namespace launcher_core::java::runtime {
class InstallGate;
}

namespace launcher_app {

namespace events {
class EventEmitter;
}
namespace shell {
class ShellWindow;
}
namespace services {
class ImageTokens;
struct GameSessions;
}
namespace window {
class MainWindow;
}
namespace services {
class SelfUpdateState;
}
class MainThread;
struct ShellPack;
class EarlierDataNotice;

// A value behind its own lock; readers copy it out.
template <class T>
class Guarded {
 public:
  Guarded() = default;
  explicit Guarded(T value) : value_(std::move(value)) {}
  T get() const {
    std::lock_guard lock(mutex_);
    return value_;
  }
  void set(T value) {
    std::lock_guard lock(mutex_);
    value_ = std::move(value);
  }
  // Changes the value in place, under the lock (a read-change-write no other writer can split).
  template <class F>
  void update(F&& change) {
    std::lock_guard lock(mutex_);
    change(value_);
  }

 private:
  mutable std::mutex mutex_;  // guards: value_
  T value_{};
};

// The backdrop in force on the main window.
enum class Backdrop { Mica, Solid };

// A start from a desktop shortcut: the instance and, optionally, the world to enter.
struct ShortcutRequest {
  std::string instance_id;
  std::optional<std::string> world;
};

// Shortcut starts waiting for the interface.
struct PendingPlay {
  std::mutex mutex;  // guards: queue, listening
  std::vector<ShortcutRequest> queue;
  bool listening = false;
  // This start came from a shortcut: the first acting app_ready shows the window minimised.
  std::atomic<bool> from_shortcut{false};
};

struct AppState {
  // The program's version in dotted form.
  std::string version;
  // The one way to push events to the interface.
  std::shared_ptr<events::EventEmitter> events;
  // The network stack: shared clients, proxy state, disks, network profiles.
  std::shared_ptr<launcher_core::net::NetState> net;

  // The data folder (OrviData in portable mode).
  std::filesystem::path data_dir;
  // settings.json and the current, normalised settings.
  std::shared_ptr<launcher_core::config::SettingsStore> settings;
  // ui-prefs.json: the interface's own preferences, which come with its page.
  std::shared_ptr<launcher_core::config::UiPrefsStore> ui_prefs;
  // The interface language, "zh-CN" until the interface tells its own.
  Guarded<std::string> ui_language{std::string("zh-CN")};
  // The game directory in use; readers copy it out.
  Guarded<std::filesystem::path> game_dir;
  bool game_dir_from_env = false;
  // QORN_IGNORE_SYSTEM_JAVA was set at start.
  bool ignore_system_java = false;
  // gpu-preferences.json and the turn each apply or withdraw takes (none before its setup step).
  std::shared_ptr<launcher_core::launch::gpu::GpuLedger> gpu_preferences;
  // The current interface window has reported ready.
  std::atomic<bool> ui_ready{false};
  Guarded<Backdrop> window_backdrop{Backdrop::Solid};

  // The shell: the main window (none while the interface is released), the modpack file handed
  // to the program, and the shortcut starts.
  std::shared_ptr<shell::ShellWindow> window;
  // The thread that runs inline commands and every window change (the window toolkit's loop in
  // window mode); set by the shell before it serves.
  std::shared_ptr<MainThread> main_thread;
  // The main window's lifecycle: release to the tray while a game runs, rebuild, the exit rule.
  // Set by the window shell; none in bridge mode, where the page cannot be released.
  std::shared_ptr<window::MainWindow> main_window;
  std::shared_ptr<ShellPack> shell_pack;
  std::shared_ptr<PendingPlay> pending_play;
  // What the player is told about the earlier data the start could not move in (none: nothing).
  std::shared_ptr<EarlierDataNotice> earlier_data;

  // The system Downloads folder, looked up once at start-up (none when unknown).
  std::optional<std::filesystem::path> system_downloads_dir;
  // The job center and the starters that rerun jobs from their recipes (app/commands/jobs.h).
  std::shared_ptr<launcher_core::jobs::JobCenter> jobs;
  std::shared_ptr<launcher_core::jobs::RetryStarters> retry_starters;

  // java.json and the held Java preferences (core/java/prefs/prefs.h).
  std::shared_ptr<launcher_core::java::prefs::JavaPrefsStore> java_prefs;
  // One official Java runtime install per runtime folder at a time.
  std::shared_ptr<launcher_core::java::runtime::InstallGate> java_installs;
  // Whether a game is starting or running; the game sessions provide it (unset: none runs).
  std::function<bool()> game_running;
  // The signed-in accounts: the list, the credential vault, sessions, health and the sign-in slot.
  std::shared_ptr<launcher_core::auth::AccountsService> accounts;
  // The game version catalogue: release ids and manifest rows, loaded once per run.
  std::shared_ptr<launcher_core::meta::manifest::GameVersionCatalog> version_catalog;
  // The loader installs' locks, one per version folder: two installs into one folder take turns.
  std::shared_ptr<launcher_core::loaders::InstallLocks> loader_install_locks =
      std::make_shared<launcher_core::loaders::InstallLocks>();
  // Every NeoForge version, fetched once per run by the first NeoForge catalog call.
  Guarded<std::optional<std::vector<launcher_core::loaders::NeoForgeVersion>>> neoforge_versions_cache;
  // One turn per game directory: work that rewrites a game directory's files takes it first.
  std::shared_ptr<launcher_core::jobs::GameDirTurns> turns;
  // The paths running jobs are working on; the storage clean-up leaves them alone.
  std::shared_ptr<launcher_core::jobs::PathHolds> holds;
  // The ledger of what this launcher is making in folders other work may fill too (an incoming
  // world, a processor's staged outputs): read at start for what the last run was cut off in.
  std::shared_ptr<launcher_core::fs::OwnWork> own_work;
  // The local pictures the interface may load through the image scheme, by token.
  std::shared_ptr<services::ImageTokens> images;
  // The game directories of the sessions whose game still runs (kept by the game sessions).
  Guarded<std::vector<std::filesystem::path>> running_game_dirs;
  // The game directories of the launches whose game has ended and which still run their work
  // after play (the record, the playable mark, the backup check): each holds its folder's turn
  // until that work is done.
  Guarded<std::vector<std::filesystem::path>> settling_game_dirs;
  // One lock per game directory around every read-change-write of its shared sync library and
  // around the pull before a launch.
  std::shared_ptr<launcher_core::sync::LibraryLocks> sync_locks;
  // The launch record id of an instance's session while it runs (kept by the game sessions;
  // unset or none: no running record).
  std::function<std::optional<std::string>(std::string_view instance_id)> running_record_id;
  // The game sessions: the session table and the seams of the launch job.
  std::shared_ptr<services::GameSessions> sessions;
  // Runs detached work (job bodies) on the task pool; set by the shell once its runtime runs,
  // before the first command (empty: the work runs on the calling thread).
  std::function<void(std::function<void()>)> spawn;
  // Self-update: the kind of copy, the update lock and the kept offer.
  std::shared_ptr<services::SelfUpdateState> updates;
  // The services of the subsystems that keep them by type (their modules put them in).
  ModuleServices module_services;
};

}  // namespace launcher_app
