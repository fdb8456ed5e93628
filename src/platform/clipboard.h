// The desktop clipboard. Linux: wl-copy under Wayland, else xclip or xsel under X11 (whichever is
// installed), fed on standard input so the text never stands on a command line. An error when no
// display or no clipboard program is there.
#pragma once

#include <string>
#include <string_view>

#include "base/result.h"

namespace launcher_platform::clipboard {

launcher_core::Status<std::string> set_text(std::string_view text);

}  // namespace launcher_platform::clipboard
