#include "core/instance/records.h"

namespace launcher_core::instance {

std::string_view loader_display_name(LoaderKind kind) {
  switch (kind) {
    case LoaderKind::NeoForge: return "NeoForge";
    case LoaderKind::Fabric: return "Fabric";
    case LoaderKind::Forge: return "Forge";
    case LoaderKind::Quilt: return "Quilt";
    case LoaderKind::LegacyFabric: return "Legacy Fabric";
    case LoaderKind::Babric: return "Babric";
  }
  return "";
}

std::string_view platform_loader_name(LoaderKind kind) {
  switch (kind) {
    case LoaderKind::NeoForge: return "neoforge";
    case LoaderKind::Fabric: return "fabric";
    case LoaderKind::Forge: return "forge";
    case LoaderKind::Quilt: return "quilt";
    case LoaderKind::LegacyFabric: return "legacy-fabric";
    case LoaderKind::Babric: return "babric";
  }
  return "fabric";
}

std::optional<std::string> platform_loader_name(const std::optional<LoaderRef>& loader) {
  if (!loader) return std::nullopt;
  return std::string(platform_loader_name(loader->kind));
}

std::string_view loader_log_name(LoaderKind kind) {
  return kind == LoaderKind::LegacyFabric ? "LegacyFabric" : loader_display_name(kind);
}

std::string loader_log_form(const LoaderRef& loader) {
  return "LoaderRef { kind: " + std::string(loader_log_name(loader.kind)) + ", version: \"" +
         loader.version + "\" }";
}

std::string loader_version_id(const LoaderRef& loader, std::string_view game_version) {
  const std::string& v = loader.version;
  const std::string game(game_version);
  switch (loader.kind) {
    case LoaderKind::NeoForge: {
      std::string_view bare = v;
      constexpr std::string_view kLegacy = "1.20.1-";
      if (bare.starts_with(kLegacy) && bare.substr(kLegacy.size()).starts_with("47.1.")) {
        bare.remove_prefix(kLegacy.size());
      }
      return "neoforge-" + std::string(bare);
    }
    case LoaderKind::Forge: {
      std::string_view bare = v;
      const std::string prefix = game + "-";
      if (bare.starts_with(prefix)) bare.remove_prefix(prefix.size());
      return game + "-forge-" + std::string(bare);
    }
    case LoaderKind::Fabric: return "fabric-loader-" + v + "-" + game;
    case LoaderKind::Quilt: return "quilt-loader-" + v + "-" + game;
    case LoaderKind::LegacyFabric: return "legacy-fabric-loader-" + v + "-" + game;
    case LoaderKind::Babric: return "babric-loader-" + v + "-" + game;
  }
  return game;
}

}  // namespace launcher_core::instance
