// Instances of other launchers that keep one folder per instance: the record of one found
// instance, and reading one folder as an instance of Prism/MultiMC (`mmc-pack.json`), the
// CurseForge app (`minecraftinstance.json`) or ATLauncher (`instance.json`). Only the name, the
// game version, the game folder and the loader are read; a file that does not read makes the
// folder no instance. Never writes, never logs, never fails.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "core/external/launcher.h"
#include "core/instance/records.h"

namespace launcher_core::linked {

struct ForeignInstance {
  std::string name;
  std::string game_version;
  std::filesystem::path dir;       // the instance's folder, as it was reached
  std::filesystem::path game_dir;  // the folder the game runs in (copied by an import)
  std::optional<instance::LoaderRef> loader;
  external::Launcher launcher = external::Launcher::Prism;
  bool operator==(const ForeignInstance&) const = default;
};

// Stable sort by name as UTF-8 bytes.
void sort_by_name(std::vector<ForeignInstance>& list);

// One JSON document, nothing but blanks after it (a byte-order mark is not skipped); none when
// the file does not read or parse.
std::optional<nlohmann::json> read_json_file(const std::filesystem::path& path);
// The version of the first component with exactly this uid: its "version", else "cachedVersion".
std::optional<std::string> component_version(const nlohmann::json& components, std::string_view uid);

std::optional<ForeignInstance> read_foreign_instance(const std::filesystem::path& dir);

}  // namespace launcher_core::linked
