/*
 * Reports whether a pack's game files, loader and Java are already on this computer.
 * pack_readiness checks the disk first, then asks the lookup which Java major the version needs
 * and searches the given installs for it. preview_readiness starts from that result and overwrites
 * the Java and loader answers where the pack's patches say otherwise.
 */
#include "core/modpack/readiness.h"

#include "base/log.h"
#include "core/instance/patches.h"
#include "core/java/prefs/prefs.h"
#include "core/loaders/profiles.h"
#include "core/loaders/rules.h"
#include "core/paths.h"

namespace launcher_core::modpack {

namespace {

bool readiness_is_file(const paths::PathResult& p) {
  // A path that could not be built counts as a missing file, and so does a file system error
  // below.
  if (!p) return false;
  std::error_code ec;
  return std::filesystem::is_regular_file(p.value(), ec);
}

}  // namespace

PackReadiness pack_readiness(const std::filesystem::path& game_dir, const VersionLookup& lookup,
                             const std::string& game_version, const std::optional<instance::LoaderRef>& loader,
                             std::span<const java::JavaInstall> javas) {
  PackReadiness r;
  r.game_installed = readiness_is_file(paths::version_json_path(game_dir, game_version)) &&
                     readiness_is_file(paths::version_jar_path(game_dir, game_version));
  r.loader_installed = !loader || loaders::loader_files_installed(game_dir, game_version, *loader);
  // Calling an empty std::function would throw, so a missing lookup becomes an error and takes the
  // same way out as a failed one.
  auto version = lookup ? lookup(game_version)
                        : Result<meta::VersionJson, install::InstallError>(err(install::InstallError::io_error(
                              game_dir, std::make_error_code(std::errc::network_down))));
  if (!version) {
    log::warn("launcher_core::modpack::ready", "查不到这个游戏版本要哪个 Java（可能断网）",
              {{"error", version.error().to_string()}, {"version", game_version}});
    return r;
  }
  // A version that names no Java counts as needing Java 8.
  const uint32_t major = version.value().java_version ? version.value().java_version->major_version : 8;
  r.java_required = major;
  if (const auto* picked = java::prefs::auto_pick_java(javas, major)) r.java_found = picked->version;
  return r;
}

PackReadiness preview_readiness(const std::filesystem::path& game_dir, const VersionLookup& lookup,
                                const PackPreview& preview, std::span<const java::JavaInstall> javas) {
  PackReadiness r = pack_readiness(game_dir, lookup, preview.game_version, preview.loader, javas);
  if (!preview.java_majors.empty()) {
    r.java_required = instance::pick_preferred_java_major(preview.java_majors);
    // Drops the Java found for the game's own major, which the patches may not list.
    r.java_found.reset();
    // Majors are tried in the order declared, and the first with a fitting install ends the
    // search.
    for (uint32_t major : preview.java_majors) {
      if (const auto* picked = java::prefs::auto_pick_java(javas, major)) {
        r.java_found = picked->version;
        break;
      }
    }
  }
  if (preview.patch_count != 0 && preview.loader &&
      !loaders::loader_supports_game_version(preview.loader->kind, preview.game_version))
    r.loader_installed = true;
  return r;
}

}  // namespace launcher_core::modpack
