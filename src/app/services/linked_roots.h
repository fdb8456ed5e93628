// The linked roots service: other launchers' game folders mounted as instances. Holds the path of
// linked-roots.json, the lock of its read-change-write, and the folders shown to the interface by
// id (discovered, picked or dropped; upserted, never emptied, never persisted), and the same for
// the instances of other launchers that can be imported. Also the start-up
// rescan and the one after a change of game directory, both on a thread of their own so that
// nothing waits for them; `instances-changed` follows a rescan that changed a linked instance.
#pragma once

#include <atomic>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "core/external/roots_file.h"
#include "core/linked/foreign_instance.h"
#include "core/linked/foreign_versions.h"
#include "core/linked/views.h"

namespace launcher_app {
struct AppState;
}

namespace launcher_app::services {

class LinkedRoots {
 public:
  explicit LinkedRoots(std::filesystem::path file) : file_(std::move(file)) {}
  ~LinkedRoots();  // waits for a rescan still running
  LinkedRoots(const LinkedRoots&) = delete;
  LinkedRoots& operator=(const LinkedRoots&) = delete;

  const std::filesystem::path& file() const { return file_; }
  // Held from the reload of the file to the end of its save.
  std::mutex& file_lock() { return file_lock_; }
  // Held while a folder's instances are brought in step or removed, so that a rescan running in
  // the background cannot bring back the instances of a folder just removed. Taken before
  // file_lock() when both are held.
  std::mutex& sync_lock() { return sync_lock_; }

  void remember(const std::string& id, const std::filesystem::path& folder);
  std::optional<std::filesystem::path> found(const std::string& id) const;

  // The instances of other launchers shown by id (listed or picked): registers each (replacing
  // one of the same id) and gives their rows in the same order.
  std::vector<launcher_core::linked::ForeignView> remember_instances(
      const std::vector<launcher_core::linked::ForeignInstance>& instances);
  std::optional<launcher_core::linked::ForeignInstance> found_instance(const std::string& id) const;

  // Runs `work` on a thread of its own after the previous rescan ended; nothing once stopped.
  void start_background(std::function<void()> work);
  // Refuses later rescans and waits for the running ones (which end at their next folder).
  // Before the state goes (ModuleServices::add_stop). Idempotent.
  void stop();
  bool stopping() const { return stopping_.load(); }

 private:
  std::filesystem::path file_;
  std::mutex file_lock_;  // guards: the file linked-roots.json (read-change-write)
  std::mutex sync_lock_;  // guards: the linked instances of the game directory (sync, removal)
  mutable std::mutex found_mutex_;  // guards: found_
  std::map<std::string, std::filesystem::path> found_;
  mutable std::mutex instances_mutex_;  // guards: found_instances_
  std::map<std::string, launcher_core::linked::ForeignInstance> found_instances_;
  std::mutex thread_mutex_;  // guards: rescans_, the start of a rescan against `stopping_`
  std::vector<std::thread> rescans_;
  std::atomic<bool> stopping_{false};
};

// The state's service (made and kept on first use when no module put one).
std::shared_ptr<LinkedRoots> linked_roots(AppState& state);

// How foreign versions are read in this run: the official launcher's folder, and the custom game
// directories refused (this launcher's data folder and game directory, the home folder).
launcher_core::linked::ForeignReadOptions foreign_read_options(const AppState& state,
                                                               const std::filesystem::path& game_dir);

// The mounted folders the mount rules still allow (see `usable_roots`), in file order.
std::vector<launcher_core::external::StoredRoot> mounted_roots(AppState& state);

// Hands the mounted folders to the download engine's reuse of local files.
void give_reuse_roots(AppState& state);

// Brings every mounted folder in step with the current game directory; emits `instances-changed`
// when something changed. Blocking.
void rescan_linked_roots(AppState& state);
// rescan_linked_roots in the background.
void spawn_linked_rescan(AppState& state);
// Stops the rescans and waits for them (LinkedRoots::stop): every way the state goes (a start that
// stops half-way included) calls it first, since they read the state.
void stop_linked_rescans(AppState& state);

}  // namespace launcher_app::services
