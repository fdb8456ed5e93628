// The identification record the interface sees besides `IdentitySource`: one hit of the
// Chinese-name search (`NameMatch`). (A world map's install fails with `archives::MapError`.)
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "core/content/identity_source.h"
#include "core/content/records.h"
#include "core/json/json.h"

namespace launcher_core::content::names {

// One result of the Chinese-name search; an id the entry lacks is written as null.
struct NameMatch {
  std::string zh;
  std::string en;
  std::optional<std::string> modrinth;
  std::optional<std::string> curseforge;  // the project number in decimal digits
  bool operator==(const NameMatch&) const = default;
};
ORVI_JSON_RECORD(NameMatch, "NameMatch", ORVI_FIELD(zh, "zh"), ORVI_FIELD(en, "en"),
                 ORVI_FIELD(modrinth, "modrinth"), ORVI_FIELD(curseforge, "curseforge"))
constexpr std::string_view orvi_registry_module(const NameMatch*) { return "launcher_core::content::names"; }
constexpr std::string_view orvi_registry_doc(const NameMatch*) { return " 中文搜索的一个结果"; }

}  // namespace launcher_core::content::names
