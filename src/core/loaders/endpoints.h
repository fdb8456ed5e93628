// Where the loaders live: the four meta services (version lists and profiles), the mavens of Forge
// and NeoForge (version lists and installer archives), and the six repositories a meta-service
// profile may fetch its libraries from. The defaults are the public hosts; every field is a base
// address without a trailing '/'.
#pragma once

#include <array>
#include <string>
#include <string_view>

#include "core/instance/records.h"

namespace launcher_core::loaders {

struct LoaderEndpoints {
  std::string fabric_meta = "https://meta.fabricmc.net";
  std::string quilt_meta = "https://meta.quiltmc.org";
  std::string legacy_fabric_meta = "https://meta.legacyfabric.net";
  std::string babric_meta = "https://meta.babric.glass-launcher.net";
  // The folder of the artifact net/minecraftforge/forge on the Forge maven.
  std::string forge_maven_artifact = "https://maven.minecraftforge.net/net/minecraftforge/forge";
  // The NeoForge maven's releases repository.
  std::string neoforge_releases = "https://maven.neoforged.net/releases";
  // The hosts a meta-service profile's libraries may come from.
  std::array<std::string, 6> library_hosts = {"maven.fabricmc.net",     "maven.quiltmc.org",
                                              "maven.legacyfabric.net", "maven.glass-launcher.net",
                                              "repo1.maven.org",        "libraries.minecraft.net"};
  // Where a library without a repository of its own is fetched from.
  std::string library_store = "https://libraries.minecraft.net";
};

// The meta service of a Fabric-like kind with its version path ("/v2/versions/loader", or
// "/v3/versions/loader" for Quilt); empty for Forge and NeoForge.
std::string meta_loader_base(const LoaderEndpoints& e, instance::LoaderKind kind);

}  // namespace launcher_core::loaders
