// Copying a dropped file into a folder the game reads: the copy goes to a hidden
// ".qorn-incoming-<uuid>" file there and takes its final name, the file's own or
// "stem (n).ext", by a rename that never replaces anything, so a half-copied file never carries
// a final name and nothing already there is overwritten. Only regular files are copied; opening
// never waits on a special file. Blocking: callers run it on the blocking pool.
#pragma once

#include <cstdint>
#include <filesystem>
#include <limits>
#include <string>
#include <string_view>
#include <system_error>

#include "base/result.h"

namespace launcher_core::content::archives {

// Copies the regular file `from` to a new file `to` (which must not exist). A source that is
// not a regular file gives invalid_argument; one holding more than `max_bytes` file_too_large
// (and `to` removed).
std::error_code copy_regular_file(const std::filesystem::path& from, const std::filesystem::path& to,
                                  uint64_t max_bytes = std::numeric_limits<uint64_t>::max());

// Copies `source` into `folder` (created with its parents) under its own name, or `fallback`
// when its name is not a valid file name, numbered "stem (2).ext", "stem (3).ext", … while the
// name is taken. The name the copy received, or the error that stopped it.
Result<std::string, std::error_code> copy_dropped_file(const std::filesystem::path& source,
                                                       const std::filesystem::path& folder,
                                                       std::string_view fallback);

}  // namespace launcher_core::content::archives
