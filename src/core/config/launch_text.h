// Text rules for what the player types for a launch: JVM and game arguments, environment
// variables, launch hooks and the game window title. Used for the global game settings and for
// an instance's own overrides alike. None of them fails; unusable parts are dropped or cut.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "core/config/settings.h"

namespace launcher_core::config {

// Every rule below removes first, then trims, cuts and trims again, so one pass is final.

// Carriage returns and line feeds become spaces; trimmed; at most the first 4000 characters.
std::string normalize_args_text(std::string_view text);

// Names trimmed; entries with an empty name, a name over 256 characters, or one holding "=" or a
// control character are dropped; NUL removed from values, values cut to 4000 characters; of names
// equal ignoring ASCII case only the last stays (at its own place); at most 64 entries remain.
std::vector<EnvVar> normalize_env_vars(const std::vector<EnvVar>& vars);

// Each hook: line breaks become spaces, NUL removed, trimmed, at most the first 1000 characters.
LaunchHooks normalize_hooks(LaunchHooks hooks);

// Control characters removed, trimmed, at most the first 120 characters.
std::string sanitize_window_title(std::string_view title);

}  // namespace launcher_core::config
