// The one door to mod loaders for the rest of the launcher (instance creation and repair, launch
// preparation, modpacks): whether a loader is already installed in a game directory (offline),
// and installing it, whatever its kind. Fabric, Quilt, LegacyFabric and Babric come from their
// meta services as a version profile; Forge and NeoForge from their installer archives (with
// processors run in the Java the context names). Both answer the version id the loader lives
// under (versions/<id>/<id>.json, inheriting from the game version); the caller then installs
// that version's game files. Blocking: call from a job's worker.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

#include "base/result.h"
#include "core/install/error.h"
#include "core/fs/stage.h"
#include "core/loaders/context.h"
#include "core/loaders/rules.h"

namespace launcher_core::loaders {

// Offline and quick: false for a pair that cannot be installed, a missing or damaged install.
bool loader_installed(const std::filesystem::path& game_dir, std::string_view game_version, const LoaderRef& loader);

// Whether installing this kind runs Java (the context's `java` must then name a runtime).
bool loader_install_needs_java(LoaderKind kind);

// Checks the pair, then installs (an intact install is kept). `thorough`: an existing Forge or
// NeoForge install is trusted only when every recorded file still has its SHA-1 (repairs).
Result<std::string, install::InstallError> install_mod_loader(const InstallContext& ctx, std::string_view game_version,
                                                              const LoaderRef& loader,
                                                              const InstallProgressSink& progress = {},
                                                              bool thorough = false);

// Has an installer loader's install work in `folder`, at or below the held stage folder `stage`'s
// `path`: everything of the install there, in the launcher and in the installer's Java, is reached
// through that hold, so a link or a mount put at the folder's name meanwhile gets nothing.
void work_through(InstallContext& ctx, const fs::HeldStage& stage, const std::filesystem::path& folder);

// The installer request for a Forge or NeoForge loader (Forge asks its maven for the full version).
Result<LoaderInstallRequest, install::InstallError> installer_request(const InstallContext& ctx,
                                                                      std::string_view game_version,
                                                                      const LoaderRef& loader);

}  // namespace launcher_core::loaders
