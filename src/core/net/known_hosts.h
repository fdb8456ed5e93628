// The public host names the network layer itself knows: the official services, the platforms and
// the download hosts whose edges and mirrors it handles. Tests keep these names and map them to
// loopback fakes through the clients' connect-to seam.
#pragma once

#include <string_view>

namespace launcher_core::net::hosts {

inline constexpr std::string_view kMicrosoftLogin = "login.microsoftonline.com";
inline constexpr std::string_view kVersionManifest = "piston-meta.mojang.com";
inline constexpr std::string_view kGameFiles = "piston-data.mojang.com";
inline constexpr std::string_view kGameLibraries = "libraries.minecraft.net";
inline constexpr std::string_view kGameAssets = "resources.download.minecraft.net";
inline constexpr std::string_view kModrinthApi = "api.modrinth.com";
inline constexpr std::string_view kModrinthCdn = "cdn.modrinth.com";
inline constexpr std::string_view kCurseForgeApi = "api.curseforge.com";
inline constexpr std::string_view kCurseForgeMainFiles = "mediafilez.forgecdn.net";
inline constexpr std::string_view kCurseForgeEdgeFiles = "edge.forgecdn.net";
inline constexpr std::string_view kNeoForgeMaven = "maven.neoforged.net";
inline constexpr std::string_view kNeoForgeMirror = "maven.creeperhost.net";

}  // namespace launcher_core::net::hosts
