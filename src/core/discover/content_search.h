// The content searches of the resource centre (mods, shader packs, resource packs on Modrinth and
// CurseForge): the effective filters (the arguments first, else the named instance's game version
// and loader), the search cache key, and the platform request built from them. Pure: the request
// is sent by the caller, on a cache miss only.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "core/content/records.h"
#include "core/curseforge/search.h"
#include "core/instance/config.h"
#include "core/modrinth/endpoints.h"

namespace launcher_core::discover {

inline constexpr uint32_t kContentPageSize = 20;

struct ContentSearchArgs {
  std::string query{};
  content::ContentKind kind = content::ContentKind::Mod;
  std::optional<std::string> game_version{};
  std::optional<instance::LoaderKind> loader{};
  bool client_only = false;  // Modrinth only
  std::optional<content::SearchSort> sort{};
  std::optional<std::string> category{};
  uint32_t offset = 0;
};

struct ModrinthContentSearch {
  std::string key;
  std::string url;
};
struct CurseForgeContentSearch {
  std::string key;
  curseforge::CurseForgeSearchQuery query;
};

// "Mod", "Shader", "ResourcePack": the kind's part of a content search key.
std::string_view content_kind_key(content::ContentKind kind);
// The game version argument trimmed when that leaves text, else the instance's, else none.
std::optional<std::string> effective_game_version(const std::optional<std::string>& argument,
                                                  const instance::InstanceConfig* instance);

ModrinthContentSearch modrinth_content_search(const modrinth::ModrinthEndpoints& endpoints,
                                              const ContentSearchArgs& args, const instance::InstanceConfig* instance);
// None when the category is given but is not a CurseForge category id.
std::optional<CurseForgeContentSearch> curseforge_content_search(const ContentSearchArgs& args,
                                                                 const instance::InstanceConfig* instance);

}  // namespace launcher_core::discover
