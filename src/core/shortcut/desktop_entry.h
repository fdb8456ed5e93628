// The Linux form of a desktop shortcut: a freedesktop Desktop Entry file ("<name>.desktop", mode
// 0755) of type Application that runs the launcher with the shortcut's arguments. Exec is quoted
// by the Desktop Entry rules (reserved characters quoted, `"` `` ` `` `$` `\` escaped inside the
// quotes, `%` doubled), and every value then escaped by the string rules (\n \t \r \\).
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "core/shortcut/error.h"

namespace launcher_core::shortcut {

struct DesktopEntryFields {
  std::string name;         // Name
  std::string description;  // Comment
  std::filesystem::path target;
  std::vector<std::string> arguments;
  std::string working_dir;                    // Path; left out when empty
  std::optional<std::filesystem::path> icon;  // Icon; left out when none
};

// One argument of Exec, before the string escaping of the value.
std::string quote_exec_arg(std::string_view arg);
// A value of a string key: "\" "\n" "\t" "\r" as escapes.
std::string escape_entry_value(std::string_view value);
// The file's text.
std::string build_desktop_entry(const DesktopEntryFields& fields);

// Whether a Desktop Entry text runs `target` (its Exec starts with the quoted target).
bool desktop_entry_runs(std::string_view text, const std::filesystem::path& target);

// Writes "<fields.name>.desktop" into `folder` (a leading "." of the name is left out, so the file
// is never hidden), mode 0755. A file of that name is replaced only when it runs the same
// target; otherwise " (2)", " (3)", ... is added to the name. Returns the name used, without
// the extension.
Result<std::string, ShortcutError> write_desktop_entry(const std::filesystem::path& folder, DesktopEntryFields fields);

}  // namespace launcher_core::shortcut
