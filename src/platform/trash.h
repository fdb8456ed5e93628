// The recycle bin: moving a file or folder there as one item, from where the user can restore it
// with the desktop's own tools. Linux implementation: the freedesktop Trash through GIO
// (`g_file_trash`), which uses the home trash or the trash folder of the item's mount. Where no
// trash can take the item the move fails; nothing is ever deleted for good instead.
#pragma once

#include <filesystem>
#include <string>

#include "base/result.h"

namespace launcher_platform::trash {

// Moves `path` (not following a link at its end) to the trash. The failure's description.
launcher_core::Status<std::string> move_to_trash(const std::filesystem::path& path);

}  // namespace launcher_platform::trash
