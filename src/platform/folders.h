// Known per-user folders and the running executable's path.
// Linux: roaming application data is $XDG_DATA_HOME (default ~/.local/share), local application
// data $XDG_STATE_HOME (default ~/.local/state), caches $XDG_CACHE_HOME (default ~/.cache), and
// Downloads and the desktop what `xdg-user-dir DOWNLOAD` / `DESKTOP` answers (else ~/Downloads,
// ~/Desktop). A relative XDG value is
// ignored, as the XDG base-directory rules say.
#pragma once

#include <filesystem>
#include <optional>
#include <string>

#include "base/result.h"

namespace launcher_platform {

std::optional<std::filesystem::path> home_dir();
std::optional<std::filesystem::path> roaming_data_dir();
std::optional<std::filesystem::path> local_data_dir();
std::optional<std::filesystem::path> cache_dir();
std::optional<std::filesystem::path> downloads_dir();
// The desktop: what `xdg-user-dir DESKTOP` answers, else ~/Desktop.
std::optional<std::filesystem::path> desktop_dir();
// The documents folder: what `xdg-user-dir DOCUMENTS` answers, else ~/Documents.
std::optional<std::filesystem::path> documents_dir();

// Full path of the running executable, or the operating system's error text.
launcher_core::Result<std::filesystem::path, std::string> executable_path();

// The operating system's text for an errno value.
std::string os_error_text(int errnum);

}  // namespace launcher_platform
