// The argument policy: the rules that keep the player's own JVM and game arguments, the launch
// environment and a version's arguments from taking over the sign-in (an agent, a class path of
// their own, a second --accessToken, the token on the command line). Every rule is a pure function
// over texts; a refusal is a `ParameterViolation`. Plus the two helpers that shape the player's
// input first: splitting an argument line and the window mode.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/config/settings.h"
#include "core/launch/error.h"
#include "core/meta/rules.h"
#include "core/meta/version.h"

namespace launcher_core::launch {

// None, a world (its folder name) or a server (its address) to enter straight away.
struct QuickPlayTarget {
  enum class Kind { None, World, Server };
  Kind kind = Kind::None;
  std::string value;
  bool operator==(const QuickPlayTarget&) const = default;
};

struct Resolution {
  uint32_t width = 0;
  uint32_t height = 0;
  bool operator==(const Resolution&) const = default;
};

// Blanks separate arguments; single or double quotes group (no escapes); an unclosed quote runs
// to the end; "" alone is an empty argument.
std::vector<std::string> split_argument_line(std::string_view line);

// custom: the resolution; fullscreen: "--fullscreen" appended once; otherwise nothing.
std::optional<Resolution> apply_window_mode(const config::WindowSettings& window,
                                            std::vector<std::string>& user_game_args);

// Whether an argument names the demo mode or one of the identity options (or a prefix of them).
bool is_reserved_game_option(std::string_view arg);

enum class ArgumentMode { User, Version };
bool is_allowed_system_property(std::string_view after_d, ArgumentMode mode);
bool is_allowed_option_value(std::string_view option, std::string_view value);
// The JVM allow-list over a list in order (values of options taking the next argument consumed).
bool jvm_arguments_allowed(const std::vector<std::string>& args, ArgumentMode mode);

std::optional<ParameterViolation> check_user_jvm_arguments(const std::vector<std::string>& args);
std::optional<ParameterViolation> check_launch_environment(const std::vector<config::EnvVar>& vars);
// The version's main class, JVM list, logging argument and game arguments.
std::optional<ParameterViolation> check_version_arguments(const meta::VersionJson& version,
                                                          const meta::RuleEnv& env, bool custom_resolution,
                                                          const QuickPlayTarget& quick_play);

}  // namespace launcher_core::launch
