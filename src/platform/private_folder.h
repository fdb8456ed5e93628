// Private temporary folders: a fresh folder only this user can enter (mode 0700, a random name in
// the system's temporary folder, never one another user could have made first), and new files in
// it written exclusively (never through an existing file or link). Linux: mkdtemp, O_EXCL.
#pragma once

#include <filesystem>
#include <span>
#include <string_view>
#include <system_error>

#include "base/result.h"

namespace launcher_platform::private_folder {

// "<temp>/<prefix>XXXXXX", the six characters random letters and digits.
launcher_core::Result<std::filesystem::path, std::error_code> make_private_temp_folder(std::string_view prefix);
// Creates `path` (which must not exist) with mode 0600 and writes `bytes` into it.
launcher_core::Result<launcher_core::Unit, std::error_code> write_new_file(const std::filesystem::path& path,
                                                                           std::span<const unsigned char> bytes);

}  // namespace launcher_platform::private_folder
