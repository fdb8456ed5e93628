// The shared library of one game directory as the settings page reads and edits it, with the
// lock rules in one place: readers take no lock; every writer holds the directory's library lock
// for its whole read-change-write (the same lock a launch's pull and write-back take); the bulk
// apply is refused while a game runs. A reader of a text file that exists but cannot be read
// fails (Unreadable) instead of answering empty, so a later save from the page does not erase it.
// Every call is blocking file work.
#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "core/config/settings.h"
#include "core/sync/editors.h"
#include "core/sync/errors.h"
#include "core/sync/library.h"
#include "core/sync/manual.h"
#include "core/sync/packs.h"
#include "core/sync/servers.h"

namespace launcher_core::sync {

class SharedLibrary {
 public:
  // `locks` may be null (no other writer exists, as in tests).
  SharedLibrary(std::filesystem::path game_dir, LibraryLocks* locks);

  SyncOverview overview() const;
  SyncPreview preview(const config::SyncSettings& settings) const;
  // apply_sync under the lock (the caller refuses it while a game runs).
  Result<SyncApplyResult, SyncError> apply(const config::SyncSettings& settings, SyncStrategy strategy,
                                           const std::optional<std::string>& source_id,
                                           const std::function<bool()>& stopping) const;

  // The editors read what they can: a missing, unreadable or non-UTF-8 file is empty.
  OptionMap options() const;
  Result<OptionMap, SyncError> save_options(const OptionMap& entries) const;
  std::vector<std::string> commands() const;
  Result<std::vector<std::string>, SyncError> save_commands(const std::vector<std::string>& lines) const;
  std::vector<SharedServerEntry> servers() const;
  Result<std::vector<SharedServerEntry>, SyncError> add_server(std::string_view name, std::string_view address) const;
  Result<std::vector<SharedServerEntry>, SyncError> remove_server(std::string_view address) const;
  std::vector<SharedPackEntry> packs(SharedFolderKind kind) const;
  // remove_shared_pack under the lock: a stop leaves the rest set aside for the next start.
  Result<std::vector<SharedPackEntry>, SyncError> remove_pack(SharedFolderKind kind, std::string_view name,
                                                              const std::function<bool()>& stopping) const;
  Status<SyncError> clear_hotbar() const;
  Status<SyncError> import_from_instance(std::string_view instance_id, const ImportChoice& choice) const;

 private:
  std::unique_lock<std::mutex> lock() const;

  std::filesystem::path game_dir_;
  LibraryLocks* locks_;
};

}  // namespace launcher_core::sync
