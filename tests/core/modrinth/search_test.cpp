// Search addresses, the reading of a search answer into hits, the hit record's JSON form, and the
// server list's hits.
#include <gtest/gtest.h>

#include "core/modrinth/search.h"
#include "fakes/modrinth_api.h"

namespace mr = launcher_core::modrinth;
namespace content = launcher_core::content;
namespace json = launcher_core::json;

namespace {

TEST(ModrinthSearch, QueryAddressAndFacets) {
  const std::string p = "https://api.modrinth.com/v2/search";
  // Three adjustments at once: a query of blanks is trimmed away, relevance then gives way to
  // downloads as the order, since there is no text to rank by, and a limit of 0 is raised to 1.
  EXPECT_EQ(mr::modrinth_search_query(p, {}, "  ", content::SearchSort::Relevance, 0, 0),
            p + "?query=&facets=%5B%5D&index=downloads&offset=0&limit=1");
  // Only the outer blanks go; the inner one stays as %20, and the Chinese character becomes its
  // three UTF-8 bytes. With text to search for, relevance is kept. The limit of 200 is cut to 50,
  // while the offset passes through unchanged.
  EXPECT_EQ(mr::modrinth_search_query(p, {{"a:b", "c"}, {"d"}}, " 钠 x ", content::SearchSort::Relevance, 40, 200),
            p + "?query=%E9%92%A0%20x&facets=%5B%5B%22a%3Ab%22%2C%22c%22%5D%2C%5B%22d%22%5D%5D&index=relevance"
                "&offset=40&limit=50");
  // Only relevance is replaced when there is no query text; any order such as newest is sent as
  // chosen.
  EXPECT_NE(mr::modrinth_search_query(p, {}, "", content::SearchSort::Newest, 0, 20).find("&index=newest&"),
            std::string::npos);

  using F = mr::Facets;
  // Entries within one inner list are alternatives, and the inner lists must all hold. Client-only
  // therefore needs two lists: the client side is required or optional, and the server side is
  // unsupported.
  EXPECT_EQ(mr::content_search_facets(content::ContentKind::Mod, "1.20.1", "fabric", true, "worldgen"),
            (F{{"project_type:mod"}, {"versions:1.20.1"}, {"categories:fabric"},
               {"client_side:required", "client_side:optional"}, {"server_side:unsupported"},
               {"categories:worldgen"}}));
  // For shaders the loader and the client-only flag add no facet, though both are passed in.
  EXPECT_EQ(mr::content_search_facets(content::ContentKind::Shader, "1.20.1", "fabric", true, std::nullopt),
            (F{{"project_type:shader"}, {"versions:1.20.1"}}));
  // A blank game version and a malformed category are left out, but an unknown loader is not: it
  // widens the search to the four known loaders.
  EXPECT_EQ(mr::modpack_search_facets(" ", "legacy-fabric", "Bad Category"),
            (F{{"project_type:modpack"},
               {"categories:neoforge", "categories:fabric", "categories:forge", "categories:quilt"}}));
  for (const char* bad : {"", "Upper", "with space", "x/y"}) {
    F f;
    mr::push_category_facet(f, std::string(bad));
    EXPECT_TRUE(f.empty()) << bad;
  }
  F ok;
  // Forty characters is the longest category accepted. Of the three pushed here, the one with 41
  // is dropped without an error, which leaves two; the hyphen in the last one is allowed.
  mr::push_category_facet(ok, std::string(40, 'a'));
  mr::push_category_facet(ok, std::string(41, 'a'));
  mr::push_category_facet(ok, std::string("game-mechanics"));
  EXPECT_EQ(ok.size(), 2u);

  EXPECT_EQ(mr::modrinth_loader_for_kind(content::ContentKind::Mod, std::nullopt), std::vector<std::string>{});
  // Resource packs are listed under "minecraft", so the instance's loader plays no part here.
  EXPECT_EQ(mr::modrinth_loader_for_kind(content::ContentKind::ResourcePack, "fabric"),
            std::vector<std::string>{"minecraft"});
  // A sort order may be a plain string or an object with the name as its single key. Names are
  // matched by exact case, so "Relevance" is refused.
  EXPECT_EQ(mr::deserialize_search_sort(R"("updated")").value(), content::SearchSort::Updated);
  EXPECT_EQ(mr::deserialize_search_sort(R"({"newest":null})").value(), content::SearchSort::Newest);
  EXPECT_FALSE(mr::deserialize_search_sort(R"("Relevance")"));
}

TEST(ModrinthSearch, AnswerBecomesHitsWithSafeAddresses) {
  orvi_test::FakeModrinthApi api;
  // The first hit is complete, the second carries addresses and names that cannot be used, and the
  // third leaves out fields. The total of 77 is larger than the three hits, so it has to come from
  // the answer and not from counting them.
  api.set_search_hits(
      {R"({"project_id":"AAAA0001","slug":"sodium","title":"Sodium","description":"fast","author":"Jelly_b.1",
           "icon_url":"https://cdn.modrinth.com/i.png","downloads":1500,"display_categories":["optimization"],
           "client_side":"required","server_side":"unsupported","project_type":"mod","featured_gallery":"",
           "gallery":["https://cdn.modrinth.com/g1.png","https://cdn.modrinth.com/g2.png"],
           "date_modified":"2024-01-01T00:00:00Z","date_created":"2020-01-01T00:00:00Z","versions":["1.20.1"]})",
       R"({"project_id":"BBBB0001","slug":"has space","title":"Bare","icon_url":"","author":"a b",
           "featured_gallery":"http://plain/g.png","gallery":["https://cdn.modrinth.com/g.png"],
           "client_side":"optional","server_side":"optional","project_type":"world","downloads":12.5})",
       R"({"project_id":"CCCC0001","slug":"c","title":"C","icon_url":"http://plain/i.png",
           "client_side":"unsupported","server_side":"unsupported"})"},
      77);
  auto client = api.modrinth();
  auto page = mr::modrinth_search(client, client.endpoints.api + "/search?query=&offset=60");
  ASSERT_TRUE(page) << page.error().text;
  EXPECT_EQ(page->total, 77u);
  EXPECT_EQ(page->offset, 0u);  // as the answer says
  ASSERT_EQ(page->hits.size(), 3u);
  const auto& a = page->hits[0];
  EXPECT_EQ(a.side, mr::Side::Client);
  EXPECT_EQ(a.page_url, "https://modrinth.com/mod/sodium");
  // Underscore, dot and digits are accepted in an author's name, while the blank in the second
  // hit's "a b" leaves that hit without an author address.
  EXPECT_EQ(a.author_url, "https://modrinth.com/user/Jelly_b.1");
  EXPECT_EQ(a.gallery_url, "https://cdn.modrinth.com/g1.png");
  EXPECT_EQ(a.icon_url, "https://cdn.modrinth.com/i.png");
  EXPECT_EQ(a.downloads, 1500.0);
  EXPECT_EQ(a.published, "2020-01-01T00:00:00Z");
  const auto& b = page->hits[1];
  EXPECT_EQ(b.side, mr::Side::Either);
  // This hit has both a slug with a blank and the project type "world", so it shows that no page
  // address is made from the pair, not which of the two prevents it.
  EXPECT_EQ(b.page_url, std::nullopt);
  EXPECT_EQ(b.author_url, std::nullopt);
  // The gallery of this hit does hold an https image, yet it is not used in place of the rejected
  // one.
  EXPECT_EQ(b.gallery_url, std::nullopt);  // a featured image that is not https leaves none
  EXPECT_EQ(b.icon_url, std::nullopt);
  EXPECT_EQ(b.description, "");
  // An icon address with plain http is dropped, while the hit itself stays.
  EXPECT_EQ(page->hits[2].icon_url, std::nullopt);
  // Unsupported on both sides matches no side, so the value stays empty and the page still reads.
  EXPECT_EQ(page->hits[2].side, std::nullopt);

  // One bad hit fails the page; so does a negative offset.
  for (std::string bad : {R"({"hits":[{"project_id":"x","slug":"x","title":"x","description":null}],"total_hits":1,"offset":0})",
                          R"({"hits":[],"total_hits":0,"offset":-1})", R"({"hits":[],"offset":0})",
                          R"({"hits":[{"project_id":"x","slug":"x","title":"x","downloads":"12"}],"total_hits":1,"offset":0})"}) {
    // A null description is refused although the second hit above, which has none, was read
    // without error. A missing "total_hits" and a download count written as text fail too.
    auto read = mr::read_search_answer(client.endpoints, bad);
    ASSERT_FALSE(read) << bad;
    EXPECT_TRUE(read.error().text.starts_with("Modrinth 返回的数据格式不对：")) << read.error().text;
  }
}

// Absent values are written as null rather than left out, and counts are written with a decimal
// part, so 1234 becomes 1234.0. The text is compared whole, which also fixes the order of the
// keys.
TEST(ModrinthSearch, HitRecordWritesEveryKeyAndReadsBack) {
  mr::ProjectHit hit;
  hit.project_id = "p";
  hit.slug = "s";
  hit.title = "";
  hit.downloads = 1234;
  hit.side = mr::Side::Either;
  hit.server = mr::ServerInfo{"play.example.org", 3, 20, {"1.20.1"}, std::nullopt, "PACK0001"};
  const std::string text = mr::serialize_project_hit(hit);
  EXPECT_EQ(text, R"({"projectId":"p","slug":"s","title":"","description":"","author":"","iconUrl":null,)"
                  R"("downloads":1234.0,"displayCategories":[],"source":"modrinth","side":"either","pageUrl":null,)"
                  R"("galleryUrl":null,"authorUrl":null,"updated":null,"published":null,"server":{"address":)"
                  R"("play.example.org","playersOnline":3.0,"playersMax":20.0,"gameVersions":["1.20.1"],)"
                  R"("modpackVersion":null,"modpackProject":"PACK0001"},"manualOnly":false,"titleZh":null,"twinId":null})");
  EXPECT_EQ(json::from_json<mr::ProjectHit>(text).value(), hit);

  const std::string required = R"("projectId":"p","slug":"s","title":"t","description":"d","author":"a",)"
                               R"("downloads":1,"displayCategories":[],"source":"curseForge")";
  // The keys not given here are optional and take their defaults; unknown ones are ignored.
  auto minimal = json::from_json<mr::ProjectHit>("{" + required + R"(,"unknown":[1]})");
  ASSERT_TRUE(minimal);
  EXPECT_FALSE(minimal->manual_only);
  EXPECT_EQ(minimal->server, std::nullopt);
  struct Bad {
    std::string extra, names;
  };
  // These keys may be absent but not malformed: a side in the wrong case, a null flag and a server
  // without its address each fail the record. A key given twice is an error as well, not a case of
  // the last one winning.
  for (const auto& [extra, names] : std::vector<Bad>{{R"(,"side":"Either")", "Either"},
                                                     {R"(,"manualOnly":null)", "null"},
                                                     {R"(,"server":{})", "address"},
                                                     {R"(,"server":{"address":"x","gameVersions":null})", ""},
                                                     {R"(,"title":"again")", "title"}}) {
    auto read = json::from_json<mr::ProjectHit>("{" + required + extra + "}");
    ASSERT_FALSE(read) << extra;
    EXPECT_NE(read.error().to_string().find(names), std::string::npos) << read.error().to_string();
  }
  // Here the description is required, unlike in a search answer, where a hit may come without one.
  auto no_description = json::from_json<mr::ProjectHit>(R"({"projectId":"p","slug":"s","title":"t","author":"a",)"
                                                        R"("downloads":1,"displayCategories":[],"source":"modrinth"})");
  EXPECT_NE(no_description.error().to_string().find("description"), std::string::npos);
}

TEST(ModrinthSearch, ServerHitsAndReleaseOrder) {
  // Snapshots, a lone "1" and the broken "1..2" are dropped, and repeats are merged. The rest is
  // sorted by number, newest first, so 1.20.1 stands before 1.20; "+1.18" counts as a version and
  // keeps its spelling.
  EXPECT_EQ(mr::release_game_versions({"1.20", "1.20.1", "23w13a", "1.19.4", "1.20.1", "+1.18", "1", "1..2"}),
            (std::vector<std::string>{"1.20.1", "1.20", "1.19.4", "+1.18"}));
  const mr::ModrinthEndpoints e;
  auto raw = json::from_json<mr::ServerSearchResponse>(
      R"({"hits":[{"project_id":"SRV00001","name":"Server","author":"me","gallery":["https://cdn.modrinth.com/g.png"],
          "featured_gallery":"","game_versions":["1.20","1.20.1"],"icon_url":"",
          "minecraft_java_server":{"address":" play.example.org ","content":{"kind":"modpack","project_id":"PACK0001",
          "version_id":"a/b"},"ping":{"data":{"players_online":5,"players_max":100}}}},
          {"project_id":"SRV00002","name":"Blank","minecraft_java_server":{"address":"   "}},
          {"project_id":"SRV00003","name":"None"}]})");
  ASSERT_TRUE(raw) << raw.error().to_string();
  auto hit = mr::server_hit_to_project_hit(e, raw->hits[0]);
  ASSERT_TRUE(hit);
  EXPECT_EQ(hit->title, "Server");
  // This hit has no slug, so the page address is built from the project id under the general
  // "project" path.
  EXPECT_EQ(hit->page_url, "https://modrinth.com/project/SRV00001");
  EXPECT_EQ(hit->author_url, "https://modrinth.com/user/me");
  EXPECT_EQ(hit->gallery_url, "https://cdn.modrinth.com/g.png");
  EXPECT_EQ(hit->icon_url, std::nullopt);
  // The blanks around the address are gone and the game versions are now newest first. The
  // modpack's version id "a/b" is not taken over, while its project id is.
  EXPECT_EQ(hit->server, (mr::ServerInfo{"play.example.org", 5, 100, {"1.20.1", "1.20"}, std::nullopt, "PACK0001"}));
  // A server needs an address: a blank one, or no server block at all, gives no hit.
  EXPECT_FALSE(mr::server_hit_to_project_hit(e, raw->hits[1]));
  EXPECT_FALSE(mr::server_hit_to_project_hit(e, raw->hits[2]));
  // The client's value comes first and the server's second. A side that is optional next to a
  // required one gives Either; Both needs "required" twice. The values are matched by exact case.
  EXPECT_EQ(mr::modrinth_side("required", "optional"), mr::Side::Either);
  EXPECT_EQ(mr::modrinth_side("unsupported", "required"), mr::Side::Server);
  EXPECT_EQ(mr::modrinth_side("required", "required"), mr::Side::Both);
  EXPECT_EQ(mr::modrinth_side("Required", "unsupported"), std::nullopt);
}

}  // namespace
