// Opening a file or folder with the desktop's default handler (a folder opens in the file
// manager). Linux implementation: `xdg-open` with the path as its one argument, no shell.
#pragma once

#include <filesystem>
#include <string>

#include "base/result.h"

namespace launcher_platform::opener {

// Hands `path` to the default handler. The failure's description when the opener cannot be
// started or reports an error within a few seconds.
launcher_core::Status<std::string> open_path(const std::filesystem::path& path);

}  // namespace launcher_platform::opener
