// The CurseForge search: the request path (page window, sort field, encoded filters), the answer
// read whole (total capped, the answer's own index), the hit made of a project, and one search
// against the loopback fake.
#include <gtest/gtest.h>

#include "core/curseforge/search.h"
#include "fakes/curseforge_api.h"

using namespace launcher_core;
using namespace launcher_core::curseforge;
using content::SearchSort;
using orvi_test::FakeCurseForgeApi;
using orvi_test::FakeResponse;

// The path is compared as one string, so the order of the parameters is fixed here too: filters
// come after the sort field, and those not set are left out. The query is trimmed before anything
// is decided, which makes three spaces the same as no query.
TEST(CurseForgeSearch, RequestPaths) {
  const std::string head = "/mods/search?gameId=432&classId=6&index=";
  struct Case {
    CurseForgeSearchQuery q;
    std::string path;
  };
  // The page size is held between 1 and 50, and the index is held so that the window ends at
  // 10000: offset 20000 with 20 per page becomes 9980. Without a chosen sort the field is 6 for a
  // blank query and 1 for a real one; a chosen sort wins over both, as the Downloads row with "x"
  // shows. Filter text is percent-encoded as UTF-8, so one Chinese character gives three escapes
  // and a space gives %20.
  const Case cases[] = {
      {{.query = "   "}, head + "0&pageSize=20&sortOrder=desc&sortField=6"},
      {{.query = " jei "}, head + "0&pageSize=20&sortOrder=desc&sortField=1&searchFilter=jei"},
      {{.limit = 0}, head + "0&pageSize=1&sortOrder=desc&sortField=6"},
      {{.limit = 100}, head + "0&pageSize=50&sortOrder=desc&sortField=6"},
      {{.offset = 20000}, head + "9980&pageSize=20&sortOrder=desc&sortField=6"},
      {{.query = "x", .sort = SearchSort::Downloads}, head + "0&pageSize=20&sortOrder=desc&sortField=6&searchFilter=x"},
      {{.sort = SearchSort::Updated}, head + "0&pageSize=20&sortOrder=desc&sortField=3"},
      {{.sort = SearchSort::Newest}, head + "0&pageSize=20&sortOrder=desc&sortField=11"},
      {{.query = "小地图"},
       head + "0&pageSize=20&sortOrder=desc&sortField=1&searchFilter=%E5%B0%8F%E5%9C%B0%E5%9B%BE"},
      {{.class_id = 17, .category_id = 248, .game_version = "1.20.1 a", .mod_loader_type = 4},
       "/mods/search?gameId=432&classId=17&index=0&pageSize=20&sortOrder=desc&sortField=6&categoryId=248"
       "&gameVersion=1.20.1%20a&modLoaderType=4"},
  };
  for (const auto& c : cases) EXPECT_EQ(curseforge_search_path(c.q), c.path);
}

TEST(CurseForgeSearch, ProjectsBecomeHits) {
  // The first project has nearly everything filled in, the second has addresses that must be
  // dropped, and the third is almost bare.
  auto page = read_curseforge_search_answer(R"({"data":[
      {"id":7,"name":"Seven","summary":"s","downloadCount":12.5,"dateCreated":"c","dateModified":"m",
       "links":{"websiteUrl":"https://www.curseforge.com/minecraft/mc-mods/seven"},
       "logo":{"thumbnailUrl":"https://media.forgecdn.net/l.png"},
       "authors":[{"name":"Ann","url":"https://www.curseforge.com/members/ann"},{"name":"Bo"}],
       "categories":[{"name":"Magic"},{"name":"Tech"}],
       "screenshots":[{"url":"http://plain/x.png"},{"url":"https://img/1.png","thumbnailUrl":"http://t/1.png"}],
       "allowModDistribution":false},
      {"id":8,"name":"Eight","links":{"websiteUrl":"https://evil.example/www.curseforge.com/"},
       "logo":{"thumbnailUrl":"http://media.forgecdn.net/l.png"},
       "authors":[{"name":"Cy","url":"https://other.example/members/cy"}]},
      {"id":9,"name":"Nine","allowModDistribution":true}],
    "pagination":{"index":40,"pageSize":20,"totalCount":25000}})");
  ASSERT_TRUE(page.ok()) << page.error().to_string();
  // The answer claims 25000 matches, but the total is capped at 10000, the same limit that bounds
  // the request index.
  EXPECT_EQ(page->total, 10000u);
  // The offset comes from the answer's pagination, since this function is never told what was
  // requested.
  EXPECT_EQ(page->offset, 40u);
  ASSERT_EQ(page->hits.size(), 3u);
  const auto& seven = page->hits[0];
  EXPECT_EQ(seven.project_id, "7");
  EXPECT_EQ(seven.slug, "");
  // Two authors are listed and the first one is taken, with the address that belongs to it.
  EXPECT_EQ(seven.author, "Ann");
  EXPECT_EQ(seven.author_url, "https://www.curseforge.com/members/ann");
  EXPECT_EQ(seven.page_url, "https://www.curseforge.com/minecraft/mc-mods/seven");
  EXPECT_EQ(seven.icon_url, "https://media.forgecdn.net/l.png");
  // The first screenshot is passed over because its address is plain http, so the second one
  // supplies the picture.
  EXPECT_EQ(seven.gallery_url, "https://img/1.png");  // plain-http thumbnail: the full address
  EXPECT_EQ(seven.display_categories, (std::vector<std::string>{"Magic", "Tech"}));
  EXPECT_EQ(seven.source, content::ContentSource::CurseForge);
  EXPECT_EQ(seven.updated, "m");
  // Just an explicit false in allowModDistribution marks a project as manual; the second project
  // lacks the key and the third has true, and both stay false.
  EXPECT_TRUE(seven.manual_only);
  const auto& eight = page->hits[1];
  EXPECT_FALSE(eight.page_url || eight.icon_url || eight.author_url || eight.gallery_url);
  EXPECT_FALSE(eight.manual_only);
  EXPECT_FALSE(page->hits[2].manual_only);
  EXPECT_EQ(page->hits[2].author, "");

  // One unreadable project, or no pagination, fails the whole page with the search's label.
  for (const char* body : {R"({"data":[{"id":1,"name":"A"},{"name":"no id"}],"pagination":{"index":0,"totalCount":2}})",
                           R"({"data":[]})"}) {
    // The first body has a good project before the one without an id, so a reader that skipped bad
    // entries would pass it. The second has no projects at all and fails on the absent pagination.
    auto bad = read_curseforge_search_answer(body);
    ASSERT_FALSE(bad.ok()) << body;
    EXPECT_NE(bad.error().to_string().find("搜索 CurseForge"), std::string::npos) << bad.error().to_string();
  }
}

TEST(CurseForgeSearch, AgainstTheFake) {
  FakeCurseForgeApi api;
  auto http = api.client();
  CurseForgeClient client{"k-test", [http] { return http; }};
  // Project 2 matches the text but not the class, and project 3 the class but not the text, so a
  // single hit shows that both filters were sent.
  api.add_mod({{"id", 1}, {"name", "Sky Map"}, {"classId", 17}});
  api.add_mod({{"id", 2}, {"name", "Sky Mod"}, {"classId", 6}});
  api.add_mod({{"id", 3}, {"name", "Other Map"}, {"classId", 17}});

  auto page = curseforge_search(client, {.class_id = 17, .query = "sky"});
  ASSERT_TRUE(page.ok()) << page.error().to_string();
  ASSERT_EQ(page->hits.size(), 1u);
  EXPECT_EQ(page->hits[0].title, "Sky Map");
  EXPECT_EQ(page->total, 1u);
  auto requests = api.requests_to("api.curseforge.com");
  ASSERT_EQ(requests.size(), 1u);
  // The key given to the client travels in this header.
  EXPECT_EQ(requests[0].header("x-api-key"), "k-test");

  // The prepared answer replaces the fake's own search from here on, so the same kind of call that
  // just worked now fails.
  api.answer("/mods/search", FakeResponse::status_only(403));
  EXPECT_FALSE(curseforge_search(client, {.class_id = 17}).ok());
  CurseForgeClient keyless{std::nullopt, [http] { return http; }};
  EXPECT_FALSE(curseforge_search(keyless, {.class_id = 17}).ok());
  // The two requests are the first search and the refused one, so the 403 was not retried either.
  EXPECT_EQ(api.requests_to("api.curseforge.com").size(), 2u);  // no key: nothing sent
}
