/*
 * Keeps the linked instances of the current game directory in step with the mounted folders listed
 * in a file, and remembers by id the folders and foreign instances that were found. A rescan first
 * removes the instances of refused folders, except moved ones, then syncs the usable folders,
 * taking the sync lock anew for each. One event at its end tells of a change. Background rescans
 * form a chain in which each thread joins the one started before it, so two of them never work at
 * once. The free functions share one service, reached through the state.
 */
#include "app/services/linked_roots.h"

#include <algorithm>
#include <chrono>
#include <memory>

#include "app/events.h"
#include "app/logging.h"
#include "app/services/folder_inspect.h"
#include "app/services/instances.h"
#include "app/state.h"
#include "core/external/discovery.h"
#include "core/external/roots_file.h"
#include "base/thread_start.h"
#include "core/instance/events.h"
#include "core/linked/sync.h"
#include "core/net/hydrator/index.h"
#include "core/net/net_state.h"
#include "platform/folders.h"

namespace launcher_app::services {
namespace stdfs = std::filesystem;

namespace {
constexpr std::string_view kLinkedServiceTarget = "launcher_app_lib::linked";
}

// The threads have to be joined before the members go: destroying a std::thread that is still
// joinable ends the process.
LinkedRoots::~LinkedRoots() { stop(); }

void LinkedRoots::stop() {
  std::vector<std::thread> threads;
  {
    // Setting the flag and taking the handles under one lock leaves no gap: a start_background
    // running at the same time either sees the flag and does nothing, or already has its thread in
    // the list taken here. A second call finds an empty list.
    std::lock_guard lock(thread_mutex_);
    stopping_.store(true);
    threads.swap(rescans_);
  }
  // Joined without the mutex, so that a start_background arriving meanwhile can return at once
  // instead of waiting for the rescan to end.
  for (auto& t : threads)
    if (t.joinable()) t.join();
}

void LinkedRoots::remember(const std::string& id, const stdfs::path& folder) {
  std::lock_guard lock(found_mutex_);
  found_[id] = folder;
}

std::optional<stdfs::path> LinkedRoots::found(const std::string& id) const {
  std::lock_guard lock(found_mutex_);
  auto it = found_.find(id);
  if (it == found_.end()) return std::nullopt;
  return it->second;
}

std::vector<launcher_core::linked::ForeignView> LinkedRoots::remember_instances(
    const std::vector<launcher_core::linked::ForeignInstance>& instances) {
  std::vector<launcher_core::linked::ForeignView> rows;
  std::lock_guard lock(instances_mutex_);
  for (const auto& f : instances) {
    rows.push_back(launcher_core::linked::foreign_view(f));
    // Keyed by the id that foreign_view gave the row, so an id taken from a row finds its instance
    // again. If one batch holds the same id twice, both rows are returned and the later instance
    // is kept.
    found_instances_[rows.back().id] = f;
  }
  return rows;
}

std::optional<launcher_core::linked::ForeignInstance> LinkedRoots::found_instance(const std::string& id) const {
  std::lock_guard lock(instances_mutex_);
  auto it = found_instances_.find(id);
  if (it == found_instances_.end()) return std::nullopt;
  return it->second;
}

void LinkedRoots::start_background(std::function<void()> work) {
  std::unique_lock lock(thread_mutex_);
  if (stopping_.load()) return;  // the state is going
  std::thread previous;
  // The list holds at most one handle, that of the newest rescan. With A, B and C started in turn,
  // B joins A, C joins B and only C is listed, so joining C waits for all three.
  if (!rescans_.empty()) {
    previous = std::move(rescans_.back());
    rescans_.pop_back();
  }
  // A std::thread can only be moved; behind a shared_ptr it can be captured by a lambda that stays
  // copyable, and joined from its const body.
  auto held = std::make_shared<std::thread>(std::move(previous));
  auto started = launcher_core::start_thread("linked-rescan", [held, work = std::move(work)] {
    if (held->joinable()) held->join();
    work();
  });
  if (started) {
    rescans_.push_back(std::move(started).value());
    return;
  }
  // No thread to be had: the rescan runs here, after the one before it.
  lock.unlock();
  // The error hands the callable back, so the caller's thread waits here for the previous rescan
  // and then does this one. The mutex is released first because stop() and other starts need it.
  started.error().work();
}

std::shared_ptr<LinkedRoots> linked_roots(AppState& state) {
  static std::mutex make_mutex;  // guards: the first put of a state's service
  // Covers both the lookup and the put: two first callers could otherwise each make a service, and
  // locks held in different services would not exclude each other.
  std::lock_guard lock(make_mutex);
  if (auto service = state.module_services.get<LinkedRoots>()) return service;
  auto service = std::make_shared<LinkedRoots>(state.data_dir / launcher_core::external::kLinkedRootsFile);
  state.module_services.put(service);
  return service;
}

launcher_core::linked::ForeignReadOptions foreign_read_options(const AppState& state, const stdfs::path& game_dir) {
  launcher_core::linked::ForeignReadOptions options;
  options.official_root = launcher_core::external::official_game_root(launcher_core::external::process_env());
  options.refused_custom = {state.data_dir, game_dir};
  options.home = launcher_platform::home_dir();
  return options;
}

std::vector<launcher_core::external::StoredRoot> mounted_roots(AppState& state) {
  return launcher_core::external::usable_roots(launcher_core::external::load_linked_roots(linked_roots(state)->file()),
                                               mount_guards(state));
}

void give_reuse_roots(AppState& state) {
  if (!state.net) return;
  std::vector<stdfs::path> paths;
  // With no usable folder the empty list is still handed over.
  for (const auto& root : mounted_roots(state)) paths.emplace_back(root.path);
  state.net->hash_index().set_local_reuse_roots(std::move(paths));
}

void rescan_linked_roots(AppState& state) {
  const auto started = std::chrono::steady_clock::now();
  const stdfs::path game_dir = current_game_dir(state);
  auto service = linked_roots(state);
  const auto all = launcher_core::external::load_linked_roots(service->file());
  const auto guards = mount_guards(state);
  const auto roots = launcher_core::external::usable_roots(all, guards);
  const auto options = foreign_read_options(state, game_dir);
  bool changed = false;
  for (const auto& stored : all) {
    // A stop is noticed between folders only, and leaves without the log line or the event below.
    if (service->stopping()) return;
    // A folder the rules refuse today is not mounted: its instances go (the folder's files stay).
    if (std::any_of(roots.begin(), roots.end(), [&](const auto& r) { return r.path == stored.path; })) continue;
    // A folder that now leads elsewhere (often moved and linked back) keeps its instances, unsynced
    // and out of the list, until it is mounted again, which checks it again.
    if (launcher_core::external::stored_root_refusal(stored, guards) == launcher_core::external::MountRefusal::Moved)
      continue;
    std::lock_guard lock(service->sync_lock());
    for (const auto& i : launcher_core::linked::linked_instances_of_root(game_dir, stored.path))
      if (auto removed = launcher_core::linked::remove_linked_instance(game_dir, i.id); removed && removed.value())
        changed = true;
  }
  for (const auto& listed : roots) {
    if (service->stopping()) return;
    // Taken per folder and released after it, so a removal waiting for the lock gets its chance
    // between two folders.
    std::lock_guard lock(service->sync_lock());
    // Read again under the lock: a folder removed meanwhile is not brought back.
    std::optional<launcher_core::external::StoredRoot> root;
    for (auto& r : launcher_core::external::load_linked_roots(service->file()))
      if (r.path == listed.path) root = std::move(r);
    if (!root) continue;
    // The sync stands left of the `||` on purpose: with `changed` first, one changed folder would
    // short-circuit the expression and the folders after it would not be synced.
    changed = launcher_core::linked::sync_linked_root(game_dir, root->path, root->hidden, options).changed() || changed;
  }
  const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - started).count();
  log_info(kLinkedServiceTarget, "重新扫了挂上的目录",
           {{"roots", std::to_string(roots.size())}, {"changed", changed ? "true" : "false"}, {"ms", std::to_string(ms)}});
  if (changed && state.events) state.events->emit(launcher_core::instance::InstancesChanged{});
}

void spawn_linked_rescan(AppState& state) {
  linked_roots(state)->start_background([&state] { rescan_linked_roots(state); });
}

void stop_linked_rescans(AppState& state) {
  // Looks the service up without making one, so a state that never used linked roots has nothing
  // to stop.
  if (auto service = state.module_services.get<LinkedRoots>()) service->stop();
}

}  // namespace launcher_app::services
