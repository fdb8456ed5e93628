// The launch arguments: a version JSON's argument lists evaluated against the rule environment
// with the launch features, every placeholder filled from one fixed table, and the launcher's and
// the player's arguments added in a fixed order. The result is split by destination: the JVM
// arguments go on the command line; the main class and the game arguments (which carry the access
// token) go to the game over the launch pipe. Pure: no files are read, nothing changes.
#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/host_profile.h"
#include "base/result.h"
#include "base/uuid.h"
#include "core/install/vanilla/game_files.h"
#include "core/launch/error.h"
#include "core/launch/policy.h"
#include "core/meta/rules.h"
#include "core/meta/version.h"

namespace launcher_core::launch {

// What the game-files installation returns: the merged version, the class path, the primary
// (client) jar, the natives folder, the asset index and legacy asset folder, the log
// configuration file and the resources-layout flag.
using PreparedVersion = install::vanilla::VanillaFiles;

struct LaunchArgumentInputs {
  QuickPlayTarget quick_play;
  std::filesystem::path game_dir;
  std::vector<std::string> extra_jvm_args;  // GC flags then the player's; appended unfilled
  std::vector<std::string> user_game_args;  // the player's (with "--fullscreen"); unfilled
  PreparedVersion version;
  std::filesystem::path root_dir;  // the launcher's game directory: assets, libraries
  std::string player_name;
  std::string access_token;
  uuid::Bytes uuid{};
  std::string launcher_name = "Orvi";
  std::string launcher_version;
  std::optional<Resolution> resolution;
  uint32_t memory_mb = 0;
  // The separator of class paths: ':' here; tests of the Windows values pin ';'.
  char path_separator = HostProfile::host().path_list_separator;
};

struct LaunchArguments {
  std::vector<std::string> jvm_args;
  std::string main_class;
  std::vector<std::string> game_args;
};

using PlaceholderMap = std::map<std::string, std::string, std::less<>>;

// Each "${name}" found in the map replaced by its text; an unknown name stays as written (with
// the warning "启动参数里有不认识的占位符"); an unclosed "${" and the rest stay. Filled texts are
// not scanned again.
std::string substitute_placeholders(std::string_view tmpl, const PlaceholderMap& map);

// The texts of the entries whose rules allow them (the last matching rule decides; an entry with
// rules none of which match is dropped).
std::vector<std::string> evaluate_arguments(const std::vector<meta::Argument>& args, const meta::RuleEnv& env);

// The environment with the six launch features set.
meta::RuleEnv launch_features(const meta::RuleEnv& env, bool custom_resolution, const QuickPlayTarget& quick_play);

// The evaluated `arguments.game` list when not empty, else `minecraftArguments` split at white
// space, else nothing.
std::vector<std::string> game_argument_templates(const meta::VersionJson& version, const meta::RuleEnv& env);

// The 28 placeholders of one launch.
PlaceholderMap launch_placeholders(const LaunchArgumentInputs& in);

Result<LaunchArguments, ParameterViolation> build_launch_arguments(const LaunchArgumentInputs& in,
                                                                   const meta::RuleEnv& env);

// A path as text: UTF-8 when it is, each invalid sequence as U+FFFD otherwise.
std::string path_text(const std::filesystem::path& p);

}  // namespace launcher_core::launch
