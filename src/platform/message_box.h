// A blocking message box. Without a window system (the state of the launcher until the desktop
// window arrives) the title and text go to standard error as one line, and the call returns at
// once, as if the user had closed the box.
#pragma once

#include <string_view>

namespace launcher_platform {

enum class MessageIcon { Info, Warning, Error };

void show_message_box(std::string_view title, std::string_view text, MessageIcon icon);

}  // namespace launcher_platform
