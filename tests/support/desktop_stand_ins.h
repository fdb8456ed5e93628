// Stand-ins for the desktop's helper programs, written into a folder the test puts first on the
// launcher's PATH.
#pragma once

#include <cstdint>
#include <filesystem>

#include "support/running_launcher.h"

namespace orvi_test {

// `bin`/zenity: a file dialog that answers the path written in `pick`, and is closed (exit 1) while
// `pick` is missing or empty.
void write_dialog_stand_in(const std::filesystem::path& bin, const std::filesystem::path& pick);
// `bin`/xdg-open: an opener that appends each address it is given, a line each, to `opened`.
void write_opener_stand_in(const std::filesystem::path& bin, const std::filesystem::path& opened);

// The environment of a launcher whose file dialog answers the path written in `pick`: the dialog
// stand-in in `tmp`/tools first on PATH, the official hosts sent to the fake on `port`.
RunningLauncher::Env picker_env(const std::filesystem::path& tmp, const std::filesystem::path& pick, uint16_t port);

}  // namespace orvi_test
