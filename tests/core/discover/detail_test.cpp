// Project pages and version lists of both platforms, built from the loopback fakes' documents:
// the Modrinth members answer failing, the gallery, link and licence rules, the team order; the
// CurseForge description failing or blank; the version entries of each platform.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "core/discover/curseforge_detail.h"
#include "core/discover/modrinth_detail.h"
#include "fakes/curseforge_api.h"
#include "fakes/modrinth_api.h"

using namespace launcher_core;
using namespace launcher_core::discover;
using Json = nlohmann::json;
using orvi_test::FakeResponse;

namespace {

// Raw JSON documents are served by loopback fakes, fetched through the platform clients and turned
// into project pages and version lists that the tests compare field by field. Routing a path again
// replaces its earlier answer, so each test changes one route and asks again, and the order of
// those steps matters. The reader and licence checks skip the network and feed text or values
// straight in. Across both platforms the fixtures mix good entries with blank, repeated, null or
// plain http ones, and the expected lists show which survive.
FakeResponse detail_json(const Json& doc) {
  FakeResponse r = FakeResponse::text(doc.dump());
  r.headers.push_back({"Content-Type", "application/json"});
  return r;
}

// Nearly every field here sets up one rule checked by the page test. The issues address equals the
// source address once that is trimmed, the wiki is plain http, the donations hold a null and a
// repeat, and the gallery order differs from the order of display. The key "some_unlisted" proves
// that unknown members are ignored. Changing a value here usually means changing an expected list
// as well.
Json modrinth_detail_project() {
  return {{"id", "AAAA0001"}, {"slug", "jei"}, {"title", "JEI"}, {"body", "# JEI"}, {"project_type", "mod"},
          {"icon_url", ""}, {"followers", 1200}, {"client_side", "required"}, {"server_side", "optional"},
          {"source_url", "  https://git.example/jei  "}, {"issues_url", "https://git.example/jei"},
          {"wiki_url", "http://wiki.example"}, {"discord_url", "https://discord.example/x"},
          {"donation_urls", Json::array({{{"url", "https://pay.example"}}, {{"url", nullptr}},
                                         {{"url", "https://pay.example"}}})},
          {"gallery", Json::array({{{"url", "http://a.example/a.png"}, {"featured", true}},
                                   {{"url", "https://b.example/b.png"}, {"ordering", 2}, {"title", "  "}},
                                   {{"url", "https://c.example/c.png"}, {"ordering", 1}, {"title", " C "}},
                                   {{"url", "https://d.example/d.png"}, {"featured", true}, {"ordering", 5}}})},
          {"game_versions", {"1.20.1", "23w13a", "1.20", "1.21", "1.20.1", "1.21-pre1", "1"}},
          {"loaders", {"fabric", "forge"}},
          {"license", {{"id", "LicenseRef-All-Rights-Reserved"}, {"name", ""}}},
          {"some_unlisted", {{"nested", Json::array({1, 2})}}}};
}

}  // namespace

TEST(DiscoverDetail, ModrinthProjectPage) {
  orvi_test::FakeModrinthApi api;
  auto& server = api.server();
  server.route("api.modrinth.com", "/v2/project/AAAA0001", detail_json(modrinth_detail_project()));
  // The member list is optional to the page: with this 404 the project still loads, only without a
  // team or an author.
  server.route("api.modrinth.com", "/v2/project/AAAA0001/members", FakeResponse::status_only(404));

  auto detail = modrinth_project_detail(api.modrinth(), "AAAA0001", {});
  ASSERT_TRUE(detail.ok()) << detail.error().to_string();
  EXPECT_TRUE(detail->members.empty());
  EXPECT_EQ(detail->hit.author, "");
  EXPECT_FALSE(detail->hit.author_url);
  EXPECT_FALSE(detail->hit.icon_url);  // an empty icon address is none
  EXPECT_EQ(detail->hit.page_url, "https://modrinth.com/mod/jei");
  // Required on the client and optional on the server comes out as Either.
  EXPECT_EQ(detail->hit.side, modrinth::Side::Either);
  EXPECT_EQ(detail->body_format, BodyFormat::Markdown);
  EXPECT_EQ(detail->followers, 1200.0);
  // The licence name is empty, so the text is made from the id: the "LicenseRef-" prefix goes and
  // the remaining dashes become spaces.
  EXPECT_EQ(detail->license, "All Rights Reserved");
  // Only release numbers stay, once each and newest first. From the seven given, 23w13a, 1.21-pre1
  // and the bare "1" are dropped and the second 1.20.1 is merged.
  EXPECT_EQ(detail->game_versions, (std::vector<std::string>{"1.21", "1.20.1", "1.20"}));
  // Featured images come first, then the rest by rising ordering: d leads in spite of its 5, then
  // c with 1 and b with 2. The http image is left out even though it is featured. A blank title
  // becomes none, but " C " keeps its spaces.
  const std::vector<GalleryImage> gallery = {{"https://d.example/d.png", "https://d.example/d.png", std::nullopt},
                                             {"https://c.example/c.png", "https://c.example/c.png", " C "},
                                             {"https://b.example/b.png", "https://b.example/b.png", std::nullopt}};
  EXPECT_EQ(detail->gallery, gallery);
  EXPECT_EQ(detail->hit.gallery_url, "https://d.example/d.png");
  // Links are trimmed, limited to https and listed once per address. The issues link disappears
  // because it repeats the source, and the three donation entries shrink to one.
  const std::vector<ProjectLink> links = {{LinkKind::Source, "https://git.example/jei"},
                                          {LinkKind::Discord, "https://discord.example/x"},
                                          {LinkKind::Donate, "https://pay.example"}};
  EXPECT_EQ(detail->links, links);
  // Written whole: absent values as null, whole numbers with a fraction.
  const std::string written = launcher_core::json::to_json(*detail);
  EXPECT_NE(written.find(R"("license":"All Rights Reserved","published":null,"followers":1200.0,)"), std::string::npos)
      << written;

  // The team: owner, leads, the rest; members answer read; odd names get no page.
  server.route("api.modrinth.com", "/v2/project/AAAA0001/members",
               detail_json(Json::array({{{"user", {{"username", "dev"}}}, {"role", "Developer"}, {"ordering", 0}},
                                        {{"user", {{"username", "lead"}, {"avatar_url", "https://x/a.png"}}},
                                         {"role", "Lead Developer"}, {"ordering", 5}},
                                        {{"user", {{"username", "Own er"}, {"avatar_url", "http://x/b.png"}}},
                                         {"role", "OWNER"}, {"ordering", 9}}})));
  // The role outranks the ordering number: the owner has 9 and the lead 5, yet both come before
  // the developer with 0. "OWNER" in capitals still counts as the owner.
  detail = modrinth_project_detail(api.modrinth(), "AAAA0001", {});
  ASSERT_TRUE(detail.ok()) << detail.error().to_string();
  ASSERT_EQ(detail->members.size(), 3u);
  // The space in "Own er" keeps the name from getting a profile address, and the http avatar is
  // dropped. The member stays in the list and still becomes the author of the hit.
  EXPECT_EQ(detail->members[0], (ProjectMember{"Own er", "OWNER", std::nullopt, std::nullopt}));
  EXPECT_EQ(detail->members[1], (ProjectMember{"lead", "Lead Developer", "https://x/a.png", "https://modrinth.com/user/lead"}));
  EXPECT_EQ(detail->members[2].name, "dev");
  EXPECT_EQ(detail->hit.author, "Own er");
  EXPECT_FALSE(detail->hit.author_url);

  // The project failing fails the page: refused is the API's error, a 500 a network failure.
  server.route("api.modrinth.com", "/v2/project/AAAA0001", FakeResponse::status_only(404));
  auto refused = modrinth_project_detail(api.modrinth(), "AAAA0001", {});
  ASSERT_FALSE(refused.ok());
  EXPECT_NE(refused.error().to_string().find("404"), std::string::npos) << refused.error().to_string();
  // An id that is not an identifier goes into the address percent-encoded.
  EXPECT_FALSE(modrinth_project_detail(api.modrinth(), "../x?y", {}).ok());
  // The slash and question mark are encoded, so the id stays a single path segment and cannot
  // reach another endpoint or start a query. The last recorded target is the member request, so it
  // is sent even though the page for this id fails.
  EXPECT_EQ(api.api_targets().back(), "/v2/project/..%2Fx%3Fy/members");
}

TEST(DiscoverDetail, ModrinthReadersAndLicences) {
  // Id, slug and title are enough for a project. The newline after the object is accepted, while a
  // second document after it, as in the last bad case below, is not.
  auto minimal = deserialize_raw_project(R"({"id":"a","slug":"b","title":"c"})" "\n");
  ASSERT_TRUE(minimal.ok());
  EXPECT_FALSE(minimal->license || minimal->followers || minimal->icon_url);
  // Reading is strict about form. A member that may be absent, such as downloads or gallery, still
  // may not be null; an ordering of 2.0 is not taken as an integer; and a repeated key is an error
  // even when both values agree.
  for (const char* bad : {R"({"id":"a","slug":"b"})", R"({"id":"a","slug":"b","title":null})",
                          R"({"id":"a","slug":"b","title":"c","downloads":null})",
                          R"({"id":"a","slug":"b","title":"c","gallery":null})",
                          R"({"id":"a","slug":"b","title":"c","gallery":[{"url":"u","ordering":2.0}]})",
                          R"({"id":"a","slug":"b","slug":"b","title":"c"})", R"({"id":"a","slug":"b","title":"c"}{})"})
    EXPECT_FALSE(deserialize_raw_project(bad).ok()) << bad;
  EXPECT_TRUE(deserialize_raw_members("[]").ok());
  EXPECT_FALSE(deserialize_raw_members(R"([{"user":null}])").ok());

  struct Case {
    std::optional<RawLicense> license;
    std::optional<std::string> text;
  };
  // A name with text wins over the id. If the name is blank the id is used, and if nothing is left
  // of that either, as with a bare "LicenseRef-", the result is no licence instead of an empty
  // string.
  const Case cases[] = {
      {RawLicense{"LicenseRef-All-Rights-Reserved", ""}, "All Rights Reserved"},
      {RawLicense{"MIT", "MIT License"}, "MIT License"},
      {RawLicense{"LicenseRef-", " "}, std::nullopt},
      {RawLicense{" ", ""}, std::nullopt},
      {std::nullopt, std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(modrinth_license_text(c.license), c.text);
}

TEST(DiscoverDetail, CurseForgeProjectPage) {
  orvi_test::FakeCurseForgeApi api;
  auto http = api.client();
  // The lambda holds its own copy of the HTTP object and returns it on each call, which is how the
  // client's requests reach the fake server.
  curseforge::CurseForgeClient client{"k", [http] { return http; }};
  const Json mod = {
      {"id", 42}, {"name", "Alpha"}, {"summary", "short"}, {"dateCreated", "2020"},
      {"links", {{"websiteUrl", "https://www.curseforge.com/minecraft/mc-mods/alpha"},
                 {"sourceUrl", " https://git.example/a "}, {"issuesUrl", "https://git.example/a"},
                 {"wikiUrl", "http://wiki"}}},
      {"authors", Json::array({{{"name", "Ann"}, {"url", "https://www.curseforge.com/members/ann"}},
                               {{"name", "Bo"}, {"url", "https://elsewhere.example/bo"}}})},
      {"screenshots", Json::array({{{"url", "http://p/1.png"}},
                                   {{"url", "https://p/2.png"}, {"thumbnailUrl", "http://p/2s.png"}, {"title", " "}},
                                   {{"url", "https://p/3.png"}, {"thumbnailUrl", "https://p/3s.png"}, {"title", "T"}}})},
      {"latestFilesIndexes", Json::array({{{"gameVersion", "1.20.1"}, {"modLoader", 4}},
                                          {{"gameVersion", "1.20"}, {"modLoader", 1}},
                                          {{"gameVersion", "1.20.1"}, {"modLoader", 4}},
                                          {{"gameVersion", "1.19-Snapshot"}, {"modLoader", 0}},
                                          {{"gameVersion", "1.21"}}})}};
  api.server().route("api.curseforge.com", "/v1/mods/42", detail_json({{"data", mod}}));
  // A failing description does not fail the page. The body falls back to the project's summary,
  // and its format is still reported as Html.
  api.server().route("api.curseforge.com", "/v1/mods/42/description", FakeResponse::status_only(500));

  auto detail = curseforge_project_detail(client, 42, {});
  ASSERT_TRUE(detail.ok()) << detail.error().to_string();
  EXPECT_EQ(detail->body, "short");
  EXPECT_EQ(detail->body_format, BodyFormat::Html);
  EXPECT_FALSE(detail->license || detail->followers);
  EXPECT_EQ(detail->published, "2020");
  // The picture served over http is dropped. For the second one only the thumbnail is http, so the
  // full address takes its place; the third keeps its separate thumbnail.
  const std::vector<GalleryImage> gallery = {{"https://p/2.png", "https://p/2.png", std::nullopt},
                                             {"https://p/3.png", "https://p/3s.png", "T"}};
  EXPECT_EQ(detail->gallery, gallery);
  EXPECT_EQ(detail->links, (std::vector<ProjectLink>{{LinkKind::Source, "https://git.example/a"}}));
  // Versions and loaders are gathered separately from the same index entries. The 1.21 entry has
  // no loader and still adds its version, while the snapshot is left out.
  EXPECT_EQ(detail->game_versions, (std::vector<std::string>{"1.21", "1.20.1", "1.20"}));
  // Loader numbers 4 and 1 become fabric and forge. The repeated 4 is merged, and neither 0 nor a
  // missing number adds a loader.
  EXPECT_EQ(detail->loaders, (std::vector<std::string>{"fabric", "forge"}));
  ASSERT_EQ(detail->members.size(), 2u);
  EXPECT_EQ(detail->members[0].url, "https://www.curseforge.com/members/ann");
  // An author whose address lies outside the CurseForge site is still listed, but without a link.
  EXPECT_EQ(detail->members[1], (ProjectMember{"Bo", std::nullopt, std::nullopt, std::nullopt}));
  EXPECT_EQ(detail->hit.project_id, "42");
  EXPECT_EQ(detail->hit.gallery_url, "https://p/2.png");

  // A blank description keeps the summary; one with text is kept untrimmed.
  api.server().route("api.curseforge.com", "/v1/mods/42/description", detail_json({{"data", " \n "}}));
  EXPECT_EQ(curseforge_project_detail(client, 42, {})->body, "short");
  api.server().route("api.curseforge.com", "/v1/mods/42/description", detail_json({{"data", " <p>long</p>"}}));
  EXPECT_EQ(curseforge_project_detail(client, 42, {})->body, " <p>long</p>");
  // The project failing fails the page.
  api.server().route("api.curseforge.com", "/v1/mods/42", FakeResponse::status_only(404));
  EXPECT_FALSE(curseforge_project_detail(client, 42, {}).ok());
}

TEST(DiscoverDetail, VersionEntries) {
  modrinth::Version no_primary = orvi_test::FakeModrinthApi::version("P", "V1", {"fabric"}, {"1.20.1"}, "beta");
  no_primary.name = "  ";
  // Neither file is marked as primary, so the first one supplies the name and size of the entry.
  // Once the files are cleared further down, there is nothing to install and no entry is made.
  no_primary.files = {{"https://cdn/a.jar", "a.jar", false, 1048576, {}}, {"https://cdn/b.jar", "b.jar", false, 2, {}}};
  no_primary.changelog = " \n";
  auto entry = content_version_from_modrinth(no_primary);
  ASSERT_TRUE(entry);
  // A name of spaces only is replaced by the version number.
  EXPECT_EQ(entry->name, no_primary.version_number);
  EXPECT_EQ(entry->release_type, ReleaseType::Beta);
  EXPECT_EQ(entry->file_name, "a.jar");
  EXPECT_FALSE(entry->changelog);
  // The size is written as a plain decimal with a fraction, 1048576.0, not in exponent form.
  EXPECT_NE(launcher_core::json::to_json(*entry).find("\"fileSize\":1048576.0"), std::string::npos);
  no_primary.files.clear();
  EXPECT_FALSE(content_version_from_modrinth(no_primary));

  orvi_test::FakeCurseForgeApi api;
  auto http = api.client();
  curseforge::CurseForgeClient client{"k", [http] { return http; }};
  api.add_mod({{"id", 7}, {"name", "Seven"}, {"links", {{"websiteUrl", "https://www.curseforge.com/minecraft/mc-mods/seven/"}}}});
  // The gameVersions list mixes several kinds of tag. 1.20.1 and 1.20 become game versions with
  // the repeat removed, Forge becomes a loader, and Client and Java 17 go nowhere.
  api.add_file({{"id", 70}, {"modId", 7}, {"displayName", " "}, {"fileName", "s.jar"}, {"releaseType", 3},
                {"gameVersions", {"1.20.1", "1.20", "Forge", "Client", "Java 17", "1.20.1"}}},
               "direct bytes");
  // With a null downloadUrl the file can't be fetched directly, so it is delivered manually and
  // needs a page address for the player.
  api.add_file({{"id", 71}, {"modId", 7}, {"displayName", "Seven 2"}, {"fileName", "s2.jar"}, {"releaseType", 1},
                {"downloadUrl", nullptr}});
  // The server pack must not be listed, which is why three added files give a list of two.
  api.add_file({{"id", 72}, {"modId", 7}, {"fileName", "server.zip"}, {"isServerPack", true}, {"downloadUrl", nullptr}});

  auto listed = curseforge_versions(client, 7, "  ", "optifine");
  ASSERT_TRUE(listed.ok()) << listed.error().to_string();
  ASSERT_EQ(listed->size(), 2u);
  // The entries are picked by id so that the checks below do not depend on the order of the list.
  const auto& direct = (*listed)[0].id == "70" ? (*listed)[0] : (*listed)[1];
  const auto& manual = (*listed)[0].id == "71" ? (*listed)[0] : (*listed)[1];
  // The blank display name gives way to the file name, which also serves as the version number.
  EXPECT_EQ(direct.name, "s.jar");
  EXPECT_EQ(direct.version_number, "s.jar");
  EXPECT_EQ(direct.release_type, ReleaseType::Alpha);
  EXPECT_EQ(direct.game_versions, (std::vector<std::string>{"1.20.1", "1.20"}));
  EXPECT_EQ(direct.loaders, (std::vector<std::string>{"forge"}));
  EXPECT_EQ(direct.delivery, content::Delivery::Direct);
  EXPECT_FALSE(direct.page_url || direct.changelog);
  EXPECT_EQ(manual.delivery, content::Delivery::Manual);
  // The project's website address ends in a slash here, and the result still has just one before
  // "download".
  EXPECT_EQ(manual.page_url, "https://www.curseforge.com/minecraft/mc-mods/seven/download/71");
  // Blank and unknown filters send none.
  const auto sent = api.requests_to("api.curseforge.com");
  EXPECT_EQ(sent[0].target.find("gameVersion"), std::string::npos) << sent[0].target;
  EXPECT_EQ(sent[0].target.find("modLoaderType"), std::string::npos) << sent[0].target;
  EXPECT_EQ(sent.size(), 2u);  // the list, and one project look-up for the manual file
}
