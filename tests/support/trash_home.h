// The freedesktop Trash of the test process: GLib reads XDG_DATA_HOME once per process, so every
// test that moves something to the trash shares one temporary data folder, set before the first
// use and removed when the process ends.
#pragma once

#include <filesystem>

namespace orvi_test {

// The data folder whose Trash/ the test process uses.
const std::filesystem::path& trash_data_home();

}  // namespace orvi_test
