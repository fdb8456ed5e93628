// The library editors of the settings page and the import of one instance into the library:
// options, command history, servers, the hotbar snapshot. They read no sync switch and look at
// no other instance. The writers expect the caller to hold the game directory's library lock.
// Readers never fail; a file that exists but cannot be read is reported by `unreadable` so that
// the page does not show an empty value a later save would erase.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "core/sync/errors.h"
#include "core/sync/options.h"
#include "core/sync/servers.h"

namespace launcher_core::sync {

OptionMap shared_options_get(const std::filesystem::path& game_dir);
// Cleans the entries (trimmed keys; no colon, CR or LF in a key; never-synced keys dropped; CR and
// LF removed from values) and replaces the file; an empty result deletes it.
Result<OptionMap, SyncError> save_shared_options(const std::filesystem::path& game_dir, const OptionMap& entries);

std::vector<std::string> shared_commands_get(const std::filesystem::path& game_dir);
Result<std::vector<std::string>, SyncError> save_shared_commands(const std::filesystem::path& game_dir,
                                                                 const std::vector<std::string>& lines);

// Appends at the end (the library's rule); the rows after the call.
Result<std::vector<SharedServerEntry>, SyncError> add_shared_server(const std::filesystem::path& game_dir,
                                                                    std::string_view name, std::string_view address);
Result<std::vector<SharedServerEntry>, SyncError> remove_shared_server(const std::filesystem::path& game_dir,
                                                                       std::string_view address);

Status<SyncError> clear_shared_hotbar(const std::filesystem::path& game_dir);

struct ImportChoice {
  bool options = false;
  bool servers = false;
  bool commands = false;
  bool hotbar = false;
};
// Any instance (detached and linked ones too; a linked one's files come from its game folder).
Status<SyncError> import_from_instance(const std::filesystem::path& game_dir, std::string_view instance_id,
                                       const ImportChoice& choice);

}  // namespace launcher_core::sync
