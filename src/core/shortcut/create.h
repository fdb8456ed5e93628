// Creating a desktop shortcut for an instance or one of its worlds: the world check, the display
// name, the icon from the world's icon.png, the arguments and the description, then the file in
// the desktop folder: a Shell Link (.lnk) on Windows, a Desktop Entry (.desktop) on Linux.
#pragma once

#include <filesystem>
#include <optional>
#include <string>

#include "base/result.h"
#include "core/paths.h"
#include "core/shortcut/error.h"

namespace launcher_core::shortcut {

enum class ShortcutForm { ShellLink, DesktopEntry };

// The form of this operating system.
ShortcutForm native_shortcut_form();

struct CreateRequest {
  std::string instance_id;
  std::string instance_name;
  std::optional<std::string> world;  // the save folder name, as received
  std::filesystem::path game_dir;    // the instance's game folder
  std::filesystem::path executable;  // the running executable (full path)
  std::filesystem::path desktop;     // where the shortcut goes
  std::filesystem::path icons;       // "shortcut-icons" of the application data folder
  ShortcutForm form = ShortcutForm::DesktopEntry;
};

struct CreateError {
  enum class Kind {
    Unsafe,    // the world name is no safe relative path (`unsafe`)
    NoWorld,   // the world has no level.dat file
    Folder,    // shortcut-icons cannot be created (`text`)
    Shortcut,  // building or writing the shortcut (`shortcut`)
  };
  Kind kind = Kind::Shortcut;
  paths::SafePathError unsafe;
  std::string text;
  ShortcutError shortcut;
};

// Returns the shortcut's name without extension. A failed icon conversion is logged and the
// shortcut is made without it.
Result<std::string, CreateError> create_shortcut(const CreateRequest& request);

}  // namespace launcher_core::shortcut
