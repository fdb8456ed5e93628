/*
 * Passes each call on to the free sync function for the stored game directory, first taking the
 * library lock where the call may change the library. The guard is a local of the method, so it is
 * held until the result has been built. Code called under it must not lock the same directory
 * again, as std::mutex is not recursive.
 */
#include "core/sync/shared_library.h"

namespace launcher_core::sync {

// The locks are borrowed, not owned: when given, they must outlive this object.
SharedLibrary::SharedLibrary(std::filesystem::path game_dir, LibraryLocks* locks)
    : game_dir_(std::move(game_dir)), locks_(locks) {}

// The caller must keep the returned lock in a named local; dropping it would release the mutex at
// once.
std::unique_lock<std::mutex> SharedLibrary::lock() const { return lock_library(locks_, game_dir_); }

SyncOverview SharedLibrary::overview() const { return sync_overview(game_dir_); }

// Runs without the lock, so a later apply may meet a library that has changed since.
SyncPreview SharedLibrary::preview(const config::SyncSettings& settings) const {
  return preview_sync(game_dir_, settings);
}

Result<SyncApplyResult, SyncError> SharedLibrary::apply(const config::SyncSettings& settings, SyncStrategy strategy,
                                                        const std::optional<std::string>& source_id,
                                                        const std::function<bool()>& stopping) const {
  // `stopping` is not asked while waiting here; it only reaches apply_sync once the lock is held.
  auto guard = lock();
  return apply_sync(game_dir_, settings, strategy, source_id, stopping);
}

OptionMap SharedLibrary::options() const { return shared_options_get(game_dir_); }

Result<OptionMap, SyncError> SharedLibrary::save_options(const OptionMap& entries) const {
  auto guard = lock();
  return save_shared_options(game_dir_, entries);
}

std::vector<std::string> SharedLibrary::commands() const { return shared_commands_get(game_dir_); }

Result<std::vector<std::string>, SyncError> SharedLibrary::save_commands(const std::vector<std::string>& lines) const {
  auto guard = lock();
  return save_shared_commands(game_dir_, lines);
}

std::vector<SharedServerEntry> SharedLibrary::servers() const { return read_shared_server_rows(game_dir_); }

Result<std::vector<SharedServerEntry>, SyncError> SharedLibrary::add_server(std::string_view name,
                                                                            std::string_view address) const {
  // The returned rows are produced before the guard is released, so no other locked writer comes
  // between the change and the answer.
  auto guard = lock();
  return add_shared_server(game_dir_, name, address);
}

Result<std::vector<SharedServerEntry>, SyncError> SharedLibrary::remove_server(std::string_view address) const {
  auto guard = lock();
  return remove_shared_server(game_dir_, address);
}

std::vector<SharedPackEntry> SharedLibrary::packs(SharedFolderKind kind) const {
  return list_shared_packs(game_dir_, kind);
}

Result<std::vector<SharedPackEntry>, SyncError> SharedLibrary::remove_pack(SharedFolderKind kind,
                                                                           std::string_view name,
                                                                           const std::function<bool()>& stopping) const {
  auto guard = lock();
  return remove_shared_pack(game_dir_, kind, name, stopping);
}

Status<SyncError> SharedLibrary::clear_hotbar() const {
  auto guard = lock();
  return clear_shared_hotbar(game_dir_);
}

Status<SyncError> SharedLibrary::import_from_instance(std::string_view instance_id, const ImportChoice& choice) const {
  auto guard = lock();
  // The `sync::` is needed: the bare name would find this member, which takes other arguments, and
  // not compile.
  return sync::import_from_instance(game_dir_, instance_id, choice);
}

}  // namespace launcher_core::sync
