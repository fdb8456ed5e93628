// Copying a dropped file into a folder the game reads: the copy goes to a hidden
// ".qorn-incoming-file-<uuid>" file there and takes its final name, the file's own or
// "stem (n).ext", by a rename that never replaces anything, so a half-copied file never carries
// a final name and nothing already there is overwritten. Only regular files are copied; opening
// never waits on a special file. The incoming file is recorded as the launcher's own work
// (fs/own_work.h) while it stands, so the start after a kill removes the one the cut left.
// Blocking: callers run it on the blocking pool.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <limits>
#include <string>
#include <string_view>
#include <system_error>

#include "base/result.h"
#include "core/fs/own_work.h"

namespace launcher_core::content::archives {

// Copies the regular file `from` to a new file `to` (which must not exist). A source that is
// not a regular file gives invalid_argument; one holding more than `max_bytes` file_too_large
// (and `to` removed).
std::error_code copy_regular_file(const std::filesystem::path& from, const std::filesystem::path& to,
                                  uint64_t max_bytes = std::numeric_limits<uint64_t>::max());

// Copies `source` into `folder` (created with its parents) under its own name, or `fallback`
// when its name is not a valid file name, numbered "stem (2).ext", "stem (3).ext", … while the
// name is taken. The name the copy received, or the error that stopped it. The incoming file is
// noted in `own` (none: nowhere) before it is made and settled once it has its name or is gone.
Result<std::string, std::error_code> copy_dropped_file(const std::filesystem::path& source,
                                                       const std::filesystem::path& folder,
                                                       std::string_view fallback, fs::OwnWork* own = nullptr);

// Whether `name` is of the incoming copy's form (its own, apart from an incoming world's, so the
// two kinds of work never claim each other's records).
bool is_incoming_file_name(std::string_view name);
// The kind of the launcher's own work a dropped file's incoming copy is: a regular file of the
// incoming form in a world's `datapacks` (saves/<world>/datapacks) or right in `schematics` of one
// of the game folders `game_dirs` names (those of the current game folder's instances).
fs::OwnKind dropped_file_kind(std::function<std::vector<std::filesystem::path>()> game_dirs);
// Removes the incoming copies an earlier run was cut off in (the claims of `kind`), each through
// the folder its claim was checked in, and settles their records. How many went.
size_t take_own_dropped_files(fs::OwnWork& own, const fs::OwnKind& kind);

}  // namespace launcher_core::content::archives
