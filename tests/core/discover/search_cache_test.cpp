// The search result cache: the key text (only the query folded), freshness at exactly ten
// minutes, independent copies, and what a full cache gives up.
#include <gtest/gtest.h>

#include "core/discover/search_cache.h"

using namespace launcher_core;
using namespace launcher_core::discover;

namespace {

SearchPage page_of(const std::string& id, uint32_t total = 1) {
  SearchPage page;
  page.hits.push_back(modrinth::ProjectHit{.project_id = id, .title = "T-" + id});
  page.total = total;
  page.offset = 20;
  return page;
}

}  // namespace

TEST(SearchCacheKey, OnlyTheQueryIsFolded) {
  SearchCacheKey server{.platform = "modrinth",
                        .kind = "server",
                        .sort = content::SearchSort::Downloads,
                        .category = "survival",
                        .offset = 20,
                        .query = " Sky Block"};
  EXPECT_EQ(search_cache_key(server), "modrinth|server|||0|downloads|survival|20|sky block");

  struct Case {
    SearchCacheKey a, b;
    bool same;
  };
  const Case cases[] = {
      {{.query = "Sky Block"}, {.query = "\u3000SKY BLOCK\t"}, true},   // Unicode white space and case
      {{.query = "ÄRGER"}, {.query = "ärger"}, true},                    // full lower-casing
      {{.category = "Survival"}, {.category = "survival"}, false},       // other parts enter unchanged
      {{.category = std::nullopt}, {.category = ""}, true},              // absent and empty are one key
      {{.game_version = std::nullopt}, {.game_version = ""}, true},
      {{.client_only = 1}, {.client_only = 0}, false},
      {{.sort = content::SearchSort::Relevance}, {.sort = content::SearchSort::Newest}, false},
  };
  for (const auto& c : cases)
    EXPECT_EQ(search_cache_key(c.a) == search_cache_key(c.b), c.same) << search_cache_key(c.a);
}

TEST(SearchCache, FreshForTenMinutesAsIndependentCopies) {
  ManualClock clock;
  SearchCache cache(clock);
  EXPECT_FALSE(cache.get("k"));
  cache.put("k", page_of("a", 7));

  auto first = cache.get("k");
  ASSERT_TRUE(first);
  EXPECT_EQ(*first, page_of("a", 7));
  first->hits[0].title_zh = "标题";  // the caller marks its copy only
  clock.advance(std::chrono::milliseconds(599'999));
  auto second = cache.get("k");
  ASSERT_TRUE(second);
  EXPECT_FALSE(second->hits[0].title_zh);

  clock.advance(std::chrono::milliseconds(1));  // exactly 600 seconds: stale, and removed
  EXPECT_FALSE(cache.get("k"));
  EXPECT_EQ(cache.size(), 0u);
}

TEST(SearchCache, AFullCacheDropsStaleEntriesThenTheOldest) {
  ManualClock clock;
  SearchCache cache(clock, 3);
  cache.put("a", page_of("a"));
  clock.advance(std::chrono::seconds(1));
  cache.put("b", page_of("b"));
  clock.advance(std::chrono::seconds(1));
  cache.put("c", page_of("c"));

  clock.advance(std::chrono::seconds(1));
  cache.put("b", page_of("b2"));  // a replacement evicts nothing
  EXPECT_EQ(cache.size(), 3u);
  clock.advance(std::chrono::seconds(1));
  cache.put("d", page_of("d"));  // all fresh: the earliest stored ("a") goes
  EXPECT_FALSE(cache.get("a"));
  EXPECT_EQ(cache.get("b")->hits[0].project_id, "b2");
  EXPECT_TRUE(cache.get("c") && cache.get("d"));

  // 598 s on, c (stored 2 s before d) is exactly 600 s old and stale, b and d still fresh:
  // storing "e" removes c alone.
  clock.advance(std::chrono::seconds(598));
  cache.put("e", page_of("e"));
  EXPECT_EQ(cache.size(), 3u);
  EXPECT_FALSE(cache.get("c"));
  EXPECT_TRUE(cache.get("b") && cache.get("d") && cache.get("e"));
}
