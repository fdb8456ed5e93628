// Opening a file or folder with the desktop's default handler (a folder opens in the file
// manager), and the desktop's date and time settings. Linux implementation: `xdg-open` with the
// path as its one argument, no shell; the date and time settings through the first settings tool
// of a known desktop found on PATH (GNOME, KDE Plasma 6 and 5, Cinnamon, Unity, MATE).
#pragma once

#include <filesystem>
#include <string>

#include "base/result.h"

namespace launcher_platform::opener {

// Hands `path` to the default handler. The failure's description when the opener cannot be
// started or reports an error within a few seconds.
launcher_core::Status<std::string> open_path(const std::filesystem::path& path);

// Opens the date and time settings. The failure's description when no known tool is on PATH, or
// the one found cannot be started or reports an error within a few seconds.
launcher_core::Status<std::string> open_date_time_settings();

}  // namespace launcher_platform::opener
