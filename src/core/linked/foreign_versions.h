// Reading another launcher's game folder version by version: for each version folder with its
// description file, the game version it runs, its mod loader and the folder it runs in, resolving
// `inheritsFrom` inside the same folder only (at most 8 records, no loop, nothing downloaded). A
// version that cannot be read is reported by name with the reason, so a caller can tell an
// unreadable version from one that is gone. Only reads.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <system_error>
#include <vector>

#include "base/result.h"
#include "core/external/game_root.h"
#include "core/instance/records.h"

namespace launcher_core::linked {

struct ForeignVersion {
  std::string name;
  std::string game_version;
  std::filesystem::path game_dir;
  std::optional<instance::LoaderRef> loader;
  bool operator==(const ForeignVersion&) const = default;
};

struct SkippedVersion {
  std::string name;
  std::string reason;
};

struct ForeignRoot {
  std::filesystem::path root;
  external::Launcher launcher = external::Launcher::Other;
  std::vector<ForeignVersion> versions;
  std::vector<SkippedVersion> skipped;
  // Version folders without their description file for now (another launcher reinstalling one).
  std::vector<std::string> incomplete;
};

struct ForeignReadOptions {
  // The official launcher's game folder on this computer (none: no folder is the official one).
  std::optional<std::filesystem::path> official_root;
  // What a custom game directory of another launcher may never name (see foreign_game_dir).
  std::vector<std::filesystem::path> refused_custom;
  std::optional<std::filesystem::path> home;
};

// Fails only when the root's `versions` cannot be listed, also part way.
Result<ForeignRoot, std::error_code> read_foreign_versions(const std::filesystem::path& root,
                                                           const ForeignReadOptions& options);

// The loader's version without the game-version part ("1.20.1-47.2.0" gives "47.2.0").
std::string without_game_version_part(const std::string& version);

}  // namespace launcher_core::linked
