// Stand-ins for the desktop's helper programs, written into a folder the test puts first on the
// launcher's PATH.
#pragma once

#include <filesystem>

namespace orvi_test {

// `bin`/zenity: a file dialog that answers the path written in `pick`, and is closed (exit 1) while
// `pick` is missing or empty.
void write_dialog_stand_in(const std::filesystem::path& bin, const std::filesystem::path& pick);
// `bin`/xdg-open: an opener that appends each address it is given, a line each, to `opened`.
void write_opener_stand_in(const std::filesystem::path& bin, const std::filesystem::path& opened);

}  // namespace orvi_test
