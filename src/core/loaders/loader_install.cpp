/*
 * Routes a loader install by kind after checking that the pair fits. Forge and NeoForge are first
 * turned into a request (version id, game version, installer address) that the installer job
 * carries out, and the other kinds go straight to the profile installer. Either way the caller
 * gets back a version id or the error that stopped it.
 */
#include "core/loaders/loader_install.h"

#include "core/loaders/catalog.h"
#include "core/loaders/installer_job.h"
#include "core/loaders/profiles.h"

namespace launcher_core::loaders {

bool loader_installed(const std::filesystem::path& game_dir, std::string_view game_version, const LoaderRef& loader) {
  return loader_files_installed(game_dir, game_version, loader);
}

void work_through(InstallContext& ctx, const fs::HeldStage& stage, const std::filesystem::path& folder) {
  ctx.temp_root = folder;
  ctx.stage_fd = stage.descriptor();
}

// Also picks the route in install_mod_loader: true means the installer job, false the profile
// installer.
bool loader_install_needs_java(LoaderKind kind) { return kind == LoaderKind::Forge || kind == LoaderKind::NeoForge; }

Result<LoaderInstallRequest, install::InstallError> installer_request(const InstallContext& ctx,
                                                                      std::string_view game_version,
                                                                      const LoaderRef& loader) {
  LoaderInstallRequest r;
  r.id = loader_version_id(loader, game_version);
  r.game_version = std::string(game_version);
  if (loader.kind == LoaderKind::Forge) {
    // The full version appears twice in the address, as the folder and within the file name.
    const std::string full = maven_metadata_versions(*ctx.client, ctx.endpoints, game_version, loader.version);
    r.installer_url = ctx.endpoints.forge_maven_artifact + "/" + full + "/forge-" + full + "-installer.jar";
    return r;
  }
  if (loader.kind != LoaderKind::NeoForge) return err(install::InstallError::installer("这个加载器没有安装器", ""));
  auto g = neoforge_game_version(loader.version);
  if (!g) return err(install::InstallError::unsupported_loader("NeoForge " + loader.version));
  // NeoForge's game version comes from the loader's own version and replaces the caller's.
  r.game_version = *g;
  // This older numbering lives under the `forge` artifact with the game version in front: a bare
  // "47.1.100" gives the folder "1.20.1-47.1.100" and the legacy id "1.20.1-forge-47.1.100".
  if (auto bare = legacy_neoforge_version(loader.version)) {
    r.id = neoforge_profile_id(*bare);
    r.legacy_id = "1.20.1-forge-" + *bare;
    r.installer_url = ctx.endpoints.neoforge_releases + "/net/neoforged/forge/1.20.1-" + *bare + "/forge-1.20.1-" + *bare +
                      "-installer.jar";
  } else {
    r.id = neoforge_profile_id(loader.version);
    r.installer_url = ctx.endpoints.neoforge_releases + "/net/neoforged/neoforge/" + loader.version + "/neoforge-" +
                      loader.version + "-installer.jar";
  }
  return r;
}

Result<std::string, install::InstallError> install_mod_loader(const InstallContext& ctx, std::string_view game_version,
                                                              const LoaderRef& loader, const InstallProgressSink& progress,
                                                              bool thorough) {
  // Runs before any request is built, so a pair that does not fit fails without network use by the
  // install steps.
  if (auto checked = check_loader_for_game(game_version, loader); !checked) return err(std::move(checked).error());
  // `progress` and `thorough` have no effect on this route.
  if (!loader_install_needs_java(loader.kind)) return install_loader_profile(ctx, game_version, loader);
  ORVI_TRY(request, installer_request(ctx, game_version, loader));
  return install_loader(ctx, request, progress, thorough);
}

}  // namespace launcher_core::loaders
