// Which loader a game version can carry and under which names: the support rule per loader kind,
// the full check of a requested pair of game version and loader (with the user's texts), the
// version-token form every version text must have before it goes into an address, an id or a
// path, and the NeoForge numbering rules (the old 1.20.1 line, the game version of a build, the
// profile id). Pure functions: no I/O, no state.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "base/result.h"
#include "core/install/error.h"
#include "core/instance/records.h"

namespace launcher_core::loaders {

using instance::LoaderKind;
using instance::LoaderRef;
using instance::loader_version_id;

// 1 to 96 bytes, the first an ASCII letter or digit, every byte a letter, digit, '+', '-', '.', '_'.
bool is_version_token(std::string_view text);

// (major, minor, patch) of "a.b" or "a.b.c", each a plain decimal number (a leading '+' allowed)
// that fits 32 bits.
struct ReleaseVersion {
  uint32_t major = 0, minor = 0, patch = 0;
};
std::optional<ReleaseVersion> parse_release_version(std::string_view text);

bool loader_supports_game_version(LoaderKind kind, std::string_view game_version);

// UnsupportedLoader "Minecraft <game> 的 <Loader> <version>" for a malformed or unsupported pair;
// Installer "NeoForge <v> 与 Minecraft <game> 不兼容" for a NeoForge build of another game version.
Status<install::InstallError> check_loader_for_game(std::string_view game_version, const LoaderRef& loader);

// "47.1.106" for "1.20.1-47.1.106" or "47.1.106" (suffixes after '-' kept); none otherwise.
std::optional<std::string> legacy_neoforge_version(std::string_view version);
// "1.21.1" for "21.1.265", "26.1" for "26.1.0.5-beta", "1.20.1" for the legacy line; none when
// the numbering gives none.
std::optional<std::string> neoforge_game_version(std::string_view version);
// "neoforge-<legacy bare version or the version>".
std::string neoforge_profile_id(std::string_view version);

}  // namespace launcher_core::loaders
