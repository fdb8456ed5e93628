// Reading a whole file into memory, with the system's error when it cannot be read.
#pragma once

#include <filesystem>
#include <string>
#include <system_error>

#include "base/result.h"

namespace launcher_core::fs {

// The file's bytes; a missing file is std::errc::no_such_file_or_directory, a folder or a read
// failure its system error.
Result<std::string, std::error_code> read_whole_file(const std::filesystem::path& path);

}  // namespace launcher_core::fs
