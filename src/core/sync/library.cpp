/*
 * Holds the building blocks of the sync: library and backup paths, the switches for one instance,
 * the lock per game directory and the file helpers. The file tests answer false instead of
 * reporting an error, while the writing helpers return a SyncError that names what failed. The
 * backup step ties several of them together: it tests the source, makes the folder, reads the file
 * in full and writes it atomically.
 */
#include "core/sync/library.h"

#include "core/fs/json_read.h"
#include "core/paths.h"

namespace launcher_core::sync {

namespace stdfs = std::filesystem;

stdfs::path library_folder(const stdfs::path& game_dir) { return game_dir / instance::kOwnFolder / "shared"; }

bool is_participating(const instance::InstanceConfig& record) {
  return !record.link.has_value() && !record.overrides.sync_disabled;
}

// An exclusion can only turn an asset off: settings true with exclusion true gives false, and
// settings false stays false. The four option categories have no exclusion and are copied even
// when `options` ends up false, so test `options` as well.
SyncSwitches sync_switches_for(const config::SyncSettings& s, const instance::InstanceConfig& record) {
  const auto& x = record.overrides.sync_exclusions;
  SyncSwitches w;
  w.options = s.options && !x.options;
  w.servers = s.servers && !x.servers;
  w.resource_packs = s.resource_packs && !x.resource_packs;
  w.shader_packs = s.shader_packs && !x.shader_packs;
  w.command_history = s.command_history && !x.command_history;
  w.hotbar = s.hotbar && !x.hotbar;
  w.keybinds = s.options_categories.keybinds;
  w.audio = s.options_categories.audio;
  w.video = s.options_categories.video;
  w.accessibility = s.options_categories.accessibility;
  return w;
}

// `mutex_` covers only the map lookup and is released before the wait below, so a long hold on one
// game directory does not block the others. The mutex is not recursive: a thread that already
// holds a directory's lock must not ask for it again.
std::unique_lock<std::mutex> LibraryLocks::lock(const stdfs::path& game_dir) {
  std::mutex* m = nullptr;
  {
    std::lock_guard guard(mutex_);
    auto& slot = locks_[paths::path_key(game_dir)];
    if (!slot) slot = std::make_unique<std::mutex>();
    // The pointer outlives the guard because the mutex lives on the heap, where a rehash of the
    // map does not move it, and no slot is erased.
    m = slot.get();
  }
  return std::unique_lock<std::mutex>(*m);
}

std::unique_lock<std::mutex> lock_library(LibraryLocks* locks, const stdfs::path& game_dir) {
  // The empty lock owns no mutex, so with null `locks` the caller goes on without mutual
  // exclusion.
  if (locks == nullptr) return {};
  return locks->lock(game_dir);
}

Result<std::optional<std::string>, std::error_code> read_whole_file(const stdfs::path& path, size_t max_bytes) {
  return fs::read_file_if_exists(path, max_bytes);
}

bool is_regular_following(const stdfs::path& path) {
  std::error_code ec;
  return stdfs::is_regular_file(stdfs::status(path, ec));
}

bool is_regular_no_follow(const stdfs::path& path) {
  std::error_code ec;
  return stdfs::is_regular_file(stdfs::symlink_status(path, ec));
}

bool is_folder_following(const stdfs::path& path) {
  std::error_code ec;
  return stdfs::is_directory(stdfs::status(path, ec));
}

// False also covers a missing, oversized or unreadable file, even when both are missing, so it
// does not prove that the contents differ.
bool same_file_content(const stdfs::path& a, const stdfs::path& b) {
  auto x = read_whole_file(a);
  if (!x || !x->has_value()) return false;
  auto y = read_whole_file(b);
  if (!y || !y->has_value()) return false;
  return **x == **y;
}

stdfs::path backup_folder(const stdfs::path& instance_dir) {
  return instance_dir / instance::kOwnFolder / kBackupFolder;
}

Result<bool, SyncError> backup_before_first_write(const stdfs::path& instance_dir, std::string_view file_name) {
  const stdfs::path source = instance_dir / file_name;
  if (!is_regular_following(source)) return false;
  const stdfs::path folder = backup_folder(instance_dir);
  const stdfs::path target = folder / file_name;
  std::error_code ec;
  // Only a definite "not found" lets the backup go on. Even a dangling link at the target counts
  // as taken, so a later call cannot replace the first copy with contents the sync has since
  // written.
  if (stdfs::symlink_status(target, ec).type() != stdfs::file_type::not_found) return false;
  stdfs::create_directories(folder, ec);
  if (ec || !is_folder_following(folder)) {
    return err(sync_error_with_path(ec ? ec : std::make_error_code(std::errc::not_a_directory), folder));
  }
  auto bytes = read_whole_file(source);
  if (!bytes) return err(sync_error_with_path(bytes.error(), target));
  if (!bytes->has_value()) return false;  // gone meanwhile
  if (auto w = fs::atomic::atomic_write(target, **bytes); !w) {
    // The write error may carry no system code; the generic I/O error then stands in, so the
    // result never holds a code that means success.
    return err(sync_error_with_path(w.error().source ? w.error().source : std::make_error_code(std::errc::io_error),
                                    target));
  }
  // The time is copied after the write, which would otherwise set a new one. Failing here does not
  // undo the backup.
  const auto time = stdfs::last_write_time(source, ec);
  if (!ec) stdfs::last_write_time(target, time, ec);
  return true;
}

Status<SyncError> write_sync_file(const stdfs::path& target, std::string_view bytes) {
  if (auto w = fs::atomic::atomic_write(target, bytes); !w) return err(SyncError::write_failed(w.error()));
  return Unit{};
}

Status<SyncError> create_folder(const stdfs::path& dir) {
  std::error_code ec;
  stdfs::create_directories(dir, ec);
  if (ec) return err(sync_error_with_path(ec, dir));
  // Links are followed, so a library folder that is a link to a real folder is accepted.
  if (!is_folder_following(dir)) return err(sync_error_with_path(std::make_error_code(std::errc::not_a_directory), dir));
  return Unit{};
}

}  // namespace launcher_core::sync
