// The identification records the interface sees besides `IdentitySource`: one hit of the
// Chinese-name search (`NameMatch`) and the failures of installing a world map (`MapError`)
// with the sentence each one shows.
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

namespace launcher_core::content::maps {

// Why a world map could not be installed.
struct MapError {
  enum class Kind { Content, Download, Manual, NoWorld, TooLarge, Unsafe, BadArchive, Io };
  Kind kind = Kind::Io;
  ContentError content;  // Content
  std::string page_url;  // Manual: the project's page
  std::string text;      // BadArchive: the archive reader's text; Download, Unsafe, Io: the cause (not shown)

  static MapError of_content(ContentError e) { return {Kind::Content, std::move(e), {}, {}}; }
  static MapError manual(std::string page_url) { return {Kind::Manual, {}, std::move(page_url), {}}; }
  static MapError bad_archive(std::string text) { return {Kind::BadArchive, {}, {}, std::move(text)}; }
  static MapError of(Kind kind, std::string cause = {}) { return {kind, {}, {}, std::move(cause)}; }
};

// The sentence shown for the failure; a content error shows its own text unchanged.
std::string map_error_fmt(const MapError& e);

}  // namespace launcher_core::content::maps
