// The content searches' filters: arguments before the instance, the loader rules of each platform,
// the cache key and the request built from them.
#include <gtest/gtest.h>

#include "core/discover/content_search.h"
#include "core/text/url.h"

using namespace launcher_core;
using namespace launcher_core::discover;
using content::ContentKind;
using content::SearchSort;
using instance::LoaderKind;

namespace {

// Search arguments, with an optional instance behind them, go into one builder per platform, and
// the tests compare the cache key and request that come out. Each test walks a table of cases, so
// a new rule is usually a new row. A null instance pointer stands for a search made outside an
// instance, where nothing can fill in a missing version or loader.
instance::InstanceConfig search_instance(const std::string& version, std::optional<LoaderKind> loader) {
  instance::InstanceConfig c;
  c.game_version = version;
  if (loader) c.loader = instance::LoaderRef{*loader, "1"};
  return c;
}

}  // namespace

TEST(ContentSearch, ModrinthFiltersKeyAndAddress) {
  const auto fabric_120 = search_instance("1.20.1", LoaderKind::Fabric);
  struct Case {
    ContentSearchArgs args;
    const instance::InstanceConfig* instance;
    std::string key;
    std::vector<std::string> in_facets, not_in_facets;
  };
  // The first two rows show the order of precedence. A blank version counts as absent, so "   "
  // gives way to the instance's 1.20.1, while " 1.19.2 " is trimmed and wins over it. The query "
  // JEI " enters the key trimmed and in lower case, as "jei".
  const Case cases[] = {
      {{.query = " JEI ", .game_version = "   "}, &fabric_120,
       "modrinth|Mod|1.20.1|fabric|0|relevance||0|jei", {"versions:1.20.1", "categories:fabric"}, {}},
      {{.game_version = " 1.19.2 ", .loader = LoaderKind::LegacyFabric}, &fabric_120,
       "modrinth|Mod|1.19.2|legacy-fabric|0|relevance||0|", {"versions:1.19.2", "categories:legacy-fabric"}, {}},
      // A shader search drops the loader and client-side facets; the key keeps the loader.
      {{.kind = ContentKind::Shader, .loader = LoaderKind::Fabric, .client_only = true}, nullptr,
       "modrinth|Shader||fabric|0|relevance||0|", {"project_type:shader"}, {"categories:fabric", "client_side"}},
      {{.client_only = true, .sort = SearchSort::Newest, .category = "technology", .offset = 20000}, nullptr,
       "modrinth|Mod|||1|newest|technology|20000|", {"client_side:required", "categories:technology"}, {}},
      {{.category = "Technology"}, nullptr, "modrinth|Mod|||0|relevance|Technology|0|", {}, {"Technology"}},
  };
  for (const auto& c : cases) {
    auto search = modrinth_content_search({}, c.args, c.instance);
    EXPECT_EQ(search.key, c.key);
    // The 7 skips the length of "facets=". The expected fragments are percent-encoded before the
    // search because the address carries its facets in that form.
    const std::string facets = search.url.substr(search.url.find("facets=") + 7);
    for (const auto& f : c.in_facets) EXPECT_NE(facets.find(text::url_encode(f)), std::string::npos) << c.key << " " << f;
    for (const auto& f : c.not_in_facets) EXPECT_EQ(facets.find(text::url_encode(f)), std::string::npos) << c.key << " " << f;
  }
  // An offset is sent unchanged; an empty query sorts by downloads, a query by relevance.
  auto far = modrinth_content_search({}, {.offset = 20000}, nullptr);
  EXPECT_NE(far.url.find("&index=downloads&offset=20000&limit=20"), std::string::npos) << far.url;
  EXPECT_NE(modrinth_content_search({}, {.query = "x"}, nullptr).url.find("&index=relevance&"), std::string::npos);
}

TEST(ContentSearch, CurseForgeFiltersAndKey) {
  const auto forge_120 = search_instance("1.20.1", LoaderKind::Forge);
  const auto fabric_120 = search_instance("1.20.1", LoaderKind::Fabric);
  struct Case {
    ContentSearchArgs args;
    const instance::InstanceConfig* instance;
    std::string key;
    std::optional<uint32_t> loader;
    uint32_t class_id;
  };
  // The loader part of the key is the number actually sent, not the name. Quilt asked for on a
  // Forge instance gives 5, and the resource pack row drops the instance's Fabric from both key
  // and query yet keeps its version.
  const Case cases[] = {
      // LegacyFabric has no number: the instance's Forge filters; without an instance, nothing.
      {{.loader = LoaderKind::LegacyFabric}, &forge_120, "curseforge|Mod|1.20.1|1|0|relevance||0|", 1, 6},
      {{.loader = LoaderKind::LegacyFabric}, nullptr, "curseforge|Mod|||0|relevance||0|", std::nullopt, 6},
      {{.loader = LoaderKind::Quilt}, &forge_120, "curseforge|Mod|1.20.1|5|0|relevance||0|", 5, 6},
      {{.kind = ContentKind::ResourcePack}, &fabric_120, "curseforge|ResourcePack|1.20.1||0|relevance||0|",
       std::nullopt, 12},
      {{.kind = ContentKind::Shader, .category = "+42"}, nullptr, "curseforge|Shader|||0|relevance|+42|0|",
       std::nullopt, 6552},
  };
  for (const auto& c : cases) {
    auto search = curseforge_content_search(c.args, c.instance);
    ASSERT_TRUE(search) << c.key;
    EXPECT_EQ(search->key, c.key);
    EXPECT_EQ(search->query.mod_loader_type, c.loader) << c.key;
    EXPECT_EQ(search->query.class_id, c.class_id) << c.key;
    EXPECT_EQ(search->query.limit, 20u);
  }
  // The key keeps the category as typed, "+42", while the query carries the parsed number 42.
  EXPECT_EQ(curseforge_content_search({.category = "+42"}, nullptr)->query.category_id, 42u);
  // A category that does not parse yields no search at all, unlike an absent one. 4294967296 is
  // one more than a uint32_t can hold, so it is refused rather than wrapped to 0.
  for (const char* bad : {"", "12a", "4294967296"})
    EXPECT_FALSE(curseforge_content_search({.category = bad}, nullptr)) << bad;
  EXPECT_TRUE(curseforge_content_search({.category = std::nullopt}, nullptr));
}
