// What the computer still lacks for a pack before it is imported: the game version's files, the
// loader, a fitting Java. Nothing is installed here; the one side effect is the version look-up's,
// which saves a version JSON it had to fetch. Never fails: a version that cannot be looked up
// (offline) leaves the Java answer unknown.
#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <span>
#include <string>

#include "base/result.h"
#include "core/install/error.h"
#include "core/instance/config.h"
#include "core/java/java.h"
#include "core/meta/version.h"
#include "core/modpack/records.h"

namespace launcher_core::modpack {

// The merged version description of a version id, fetching what is missing.
using VersionLookup = std::function<Result<meta::VersionJson, install::InstallError>(const std::string& id)>;

PackReadiness pack_readiness(const std::filesystem::path& game_dir, const VersionLookup& lookup,
                             const std::string& game_version, const std::optional<instance::LoaderRef>& loader,
                             std::span<const java::JavaInstall> javas);

// pack_readiness of the preview, corrected by what a MultiMC/Prism pack's patches declare: their
// Java majors, and a loader the launcher could not install that the patches bring themselves.
PackReadiness preview_readiness(const std::filesystem::path& game_dir, const VersionLookup& lookup,
                                const PackPreview& preview, std::span<const java::JavaInstall> javas);

}  // namespace launcher_core::modpack
