/*
 * Turns the search arguments and an optional instance into a cache key and the matching request
 * for either platform. Each builder first settles version, loader and sort, with arguments going
 * before the instance's own settings, and then feeds the same values to key and request. A filter
 * added to a request must therefore also go into its key, or a cached page would answer a
 * different search.
 */
#include "core/discover/content_search.h"

#include "core/discover/search_cache.h"
#include "core/modrinth/search.h"
#include "core/text/unicode.h"

namespace launcher_core::discover {

// These texts become part of the cache key, so they must differ from one another. The empty text
// is reached only by a value outside the named kinds.
std::string_view content_kind_key(content::ContentKind kind) {
  switch (kind) {
    case content::ContentKind::Mod: return "Mod";
    case content::ContentKind::Shader: return "Shader";
    case content::ContentKind::ResourcePack: return "ResourcePack";
  }
  return "";
}

// A blank argument counts as none: " 1.20.1 " gives "1.20.1", while spaces alone give the
// instance's version, or none without an instance.
std::optional<std::string> effective_game_version(const std::optional<std::string>& argument,
                                                  const instance::InstanceConfig* instance) {
  if (argument) {
    const auto trimmed = text::trim(*argument);
    if (!trimmed.empty()) return std::string(trimmed);
  }
  if (instance) return instance->game_version;
  return std::nullopt;
}

ModrinthContentSearch modrinth_content_search(const modrinth::ModrinthEndpoints& endpoints,
                                              const ContentSearchArgs& args, const instance::InstanceConfig* instance) {
  const auto version = effective_game_version(args.game_version, instance);
  std::optional<std::string> loader;
  // A chosen loader wins over the instance's. It is settled for every content kind here, whereas
  // the CurseForge search uses a loader for mods only.
  if (args.loader) loader = std::string(launcher_core::instance::platform_loader_name(*args.loader));
  else if (instance && instance->loader) loader = std::string(launcher_core::instance::platform_loader_name(instance->loader->kind));
  // The flag has meaning for mods only. Clearing it for other kinds keeps a meaningless difference
  // out of the cache key.
  const bool client_only = args.client_only && args.kind == content::ContentKind::Mod;
  const auto sort = args.sort.value_or(content::SearchSort::Relevance);

  // Built from the settled values, so a version typed by hand and the same version taken from the
  // instance give the same key.
  SearchCacheKey key{.platform = "modrinth",
                     .kind = std::string(content_kind_key(args.kind)),
                     .game_version = version,
                     .loader = loader,
                     .client_only = static_cast<uint8_t>(client_only ? 1 : 0),
                     .sort = sort,
                     .category = args.category,
                     .offset = args.offset,
                     .query = args.query};
  const auto facets = modrinth::content_search_facets(args.kind, version, loader, client_only, args.category);
  // The page size is one constant for all searches, which is why the key does not carry it.
  return {search_cache_key(key), modrinth::modrinth_search_query(endpoints.api + "/search", facets, args.query, sort,
                                                                 args.offset, kContentPageSize)};
}

std::optional<CurseForgeContentSearch> curseforge_content_search(const ContentSearchArgs& args,
                                                                 const instance::InstanceConfig* instance) {
  std::optional<uint32_t> category;
  if (args.category) {
    category = curseforge::parse_curseforge_category(*args.category);
    // A category that is not a number cannot be a CurseForge one, so there is no search at all;
    // dropping the filter would show results the player did not ask for.
    if (!category) return std::nullopt;
  }
  std::optional<uint32_t> loader;
  if (args.kind == content::ContentKind::Mod) {
    if (args.loader) loader = curseforge::curseforge_loader_number(*args.loader);
    // The instance's loader steps in when none was chosen and also when the chosen one has no
    // CurseForge number.
    if (!loader && instance && instance->loader) loader = curseforge::curseforge_loader_number(instance->loader->kind);
  }
  const auto version = effective_game_version(args.game_version, instance);
  const auto sort = args.sort.value_or(content::SearchSort::Relevance);

  // The client-only flag is fixed at 0 because the CurseForge query has no such filter; searches
  // that differ only in that flag share a page.
  SearchCacheKey key{.platform = "curseforge",
                     .kind = std::string(content_kind_key(args.kind)),
                     .game_version = version,
                     .loader = loader ? std::optional<std::string>(std::to_string(*loader)) : std::nullopt,
                     .client_only = 0,
                     .sort = sort,
                     .category = args.category,
                     .offset = args.offset,
                     .query = args.query};
  curseforge::CurseForgeSearchQuery query{.class_id = curseforge::curseforge_class_of(args.kind),
                                          .query = args.query,
                                          .offset = args.offset,
                                          .limit = kContentPageSize,
                                          .sort = sort,
                                          .category_id = category,
                                          .game_version = version,
                                          .mod_loader_type = loader};
  return CurseForgeContentSearch{search_cache_key(key), std::move(query)};
}

}  // namespace launcher_core::discover
