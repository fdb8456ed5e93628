// How a content file was recognised (`launcher_core::content::identify::IdentitySource`): by one
// of the two content platforms or by the file's own metadata. Readers take exactly these three
// strings, letter case included.
#pragma once

#include <string_view>

#include "core/json/json.h"

namespace launcher_core::content::identify {

enum class IdentitySource { Modrinth, CurseForge, File };
ORVI_JSON_ENUM(IdentitySource, {IdentitySource::Modrinth, "modrinth"}, {IdentitySource::CurseForge, "curseForge"},
               {IdentitySource::File, "file"})
constexpr std::string_view orvi_registry_module(const IdentitySource*) { return "launcher_core::content::identify"; }

}  // namespace launcher_core::content::identify
