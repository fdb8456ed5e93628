// How a content file was recognised (`launcher_core::content::identify::IdentitySource`): by one
// of the two content platforms or by the file's own metadata. Readers take exactly these three
// strings, letter case included.
#pragma once

#include <string_view>

#include "core/json/json.h"

namespace launcher_core::content::identify {

enum class IdentitySource { Modrinth, CurseForge, File };
ORVI_JSON_ENUM(IdentitySource, {IdentitySource::Modrinth, "modrinth", " 在 Modrinth 上找到了"},
               {IdentitySource::CurseForge, "curseForge", " Modrinth 上没有，在 CurseForge 上按指纹找到了"},
               {IdentitySource::File, "file", " 两个平台上都没有，从文件自带的说明里读的"})
constexpr std::string_view orvi_registry_module(const IdentitySource*) { return "launcher_core::content::identify"; }
constexpr std::string_view orvi_registry_doc(const IdentitySource*) { return " 内容文件是怎么认出来的。"; }

}  // namespace launcher_core::content::identify
