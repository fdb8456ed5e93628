// Texts that mention a folder reached through a held stage folder (fs/stage.h), made fit to be
// shown or written down: every mention of the hold's descriptor path by the folder's real path.
#pragma once

#include <string>

namespace launcher_core::fs {

// `text` with every mention of `held` (not followed by another digit, as of a longer descriptor's
// number) as `named`.
std::string named_text(std::string text, const std::string& held, const std::string& named);

// `text` with every mention of the live hold whose descriptor is `descriptor` (/proc/self/fd/<n>)
// by its real path (as `display_path` shows it); unchanged when no live hold has that descriptor.
std::string named_text(std::string text, int descriptor);

}  // namespace launcher_core::fs
