// Reading a whole file into memory, with the system's error when it cannot be read.
#pragma once

#include <cstddef>
#include <filesystem>
#include <string>
#include <system_error>

#include "base/result.h"

namespace launcher_core::fs {

// The file's bytes, read through `read_regular_file` (a link followed, at most kDefaultReadCap
// bytes); a missing file is std::errc::no_such_file_or_directory, anything else `to_error_code`.
Result<std::string, std::error_code> read_whole_file(const std::filesystem::path& path);
// The same with a cap of the caller's own.
Result<std::string, std::error_code> read_whole_file(const std::filesystem::path& path, size_t max_bytes);

}  // namespace launcher_core::fs
