// Searching CurseForge: one page of the projects of one class (mods, shader packs, resource
// packs, modpacks, worlds), sorted as the website sorts and narrowed by category, game version and
// loader; every project becomes the platform-neutral `ProjectHit`. The page never asks for more
// than 50 results nor for results past the 10000th, and the reported total never exceeds 10000.
// Also the gallery rule of a project's screenshots, shared with the project details.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "base/result.h"
#include "core/content/records.h"
#include "core/curseforge/client.h"
#include "core/curseforge/records.h"
#include "core/instance/records.h"
#include "core/modrinth/hits.h"

namespace launcher_core::curseforge {

inline constexpr uint32_t kGameIdMinecraft = 432;
inline constexpr uint32_t kClassMods = 6;
inline constexpr uint32_t kClassShaders = 6552;
inline constexpr uint32_t kClassResourcePacks = 12;
inline constexpr uint32_t kClassModpacks = 4471;
inline constexpr uint32_t kClassWorlds = 17;
inline constexpr uint32_t kSearchWindow = 10000;  // CurseForge serves no result past this
inline constexpr std::string_view kSearchLabel = "搜索 CurseForge";

struct CurseForgeSearchQuery {
  uint32_t class_id = kClassMods;
  std::string query{};  // used trimmed
  uint32_t offset = 0;
  uint32_t limit = 20;
  content::SearchSort sort = content::SearchSort::Relevance;
  std::optional<uint32_t> category_id{};
  std::optional<std::string> game_version{};
  std::optional<uint32_t> mod_loader_type{};
};

// The class of a content kind: mod 6, shader 6552, resource pack 12.
uint32_t curseforge_class_of(content::ContentKind kind);
// neoforge 6, fabric 4, forge 1, quilt 5; none for the other loaders.
std::optional<uint32_t> curseforge_loader_number(instance::LoaderKind loader);
// A category id: an optional '+', then digits of an unsigned 32-bit number; none otherwise.
std::optional<uint32_t> parse_curseforge_category(std::string_view text);

// "/mods/search?gameId=432&classId=…&index=…&pageSize=…&sortOrder=desc&sortField=…" and the
// optional filters (texts percent-encoded).
std::string curseforge_search_path(const CurseForgeSearchQuery& query);
// Reads a whole search answer ({data, pagination}); every project must read.
Result<modrinth::SearchPage, content::ContentError> read_curseforge_search_answer(std::string_view body);
// One request, no retry.
Result<modrinth::SearchPage, content::ContentError> curseforge_search(const CurseForgeClient& client,
                                                                     const CurseForgeSearchQuery& query);

// One picture of a project's gallery: a secure address, a secure thumbnail (else the address)
// and a title that is not blank.
struct GalleryShot {
  std::string url;
  std::string thumb_url;
  std::optional<std::string> title;
};
// The screenshots with a secure address, in order.
std::vector<GalleryShot> curseforge_gallery_shots(const std::vector<Screenshot>& screenshots);
// Whether the text is an address on the CurseForge website (begins with its 27-character base).
bool is_curseforge_site_url(std::string_view url);

modrinth::ProjectHit curseforge_mod_to_hit(Mod mod);

}  // namespace launcher_core::curseforge
