// Fabric, Quilt, LegacyFabric and Babric from their meta services: the loader's ready version
// profile is fetched, checked (id, inheritsFrom, mainClass, libraries), every library's address
// is held to the loaders' own repositories (https, no port, query or user), its SHA-1 and size
// are completed, and the profile is stored as versions/<id>/<id>.json. Also the offline state
// check of a stored profile. Blocking.
#pragma once

#include <filesystem>
#include <nlohmann/json_fwd.hpp>
#include <optional>
#include <string>
#include <string_view>

#include "base/result.h"
#include "core/fs/atomic.h"
#include "core/install/error.h"
#include "core/loaders/context.h"
#include "core/loaders/rules.h"
#include "core/meta/version.h"

namespace launcher_core::loaders {

// The version id; a stored profile that still passes read_loader_profile is kept without a fetch.
Result<std::string, install::InstallError> install_loader_profile(const InstallContext& ctx, std::string_view game_version,
                                                                  const LoaderRef& loader);

// Pretty (two spaces, keys in byte order), one line feed at the end, written atomically.
Status<fs::atomic::JsonWriteError> write_json_value_file(const std::filesystem::path& path, const nlohmann::json& value);

Result<meta::VersionJson, install::InstallError> parse_loader_profile(std::string_view bytes, std::string_view game_version,
                                                                      std::string_view id);
std::optional<meta::VersionJson> read_loader_profile(const std::filesystem::path& game_dir, std::string_view game_version,
                                                     std::string_view id);

// Offline: the pair is valid and, for Forge/NeoForge, the receipt is intact; for the others the
// stored profile is usable and every library file it names is there (with its size when known).
bool loader_files_installed(const std::filesystem::path& game_dir, std::string_view game_version, const LoaderRef& loader);

}  // namespace launcher_core::loaders
