// The batch look-ups (chunks of 500, merging, a failing later chunk), text file ids, a project's
// file list with its encoded query, and the pure file helpers.
#include <gtest/gtest.h>

#include "core/curseforge/files.h"
#include "core/curseforge/lookups.h"
#include "fakes/curseforge_api.h"

using namespace launcher_core;
using namespace launcher_core::curseforge;
using content::ContentError;
using orvi_test::FakeCurseForgeApi;
using orvi_test::FakeResponse;

namespace {

// The key is a fixed placeholder, since the look-up tests never check it; it only has to be
// present for requests to be sent.
CurseForgeClient lookup_client(const FakeCurseForgeApi& api) {
  auto http = api.client();
  return CurseForgeClient{"k-test", [http] { return http; }};
}

// Consecutive ids starting at `from`: id_range(1, 1201) gives 1 to 1201. The sum has to stay
// within uint32_t or the ids wrap around.
std::vector<uint32_t> id_range(uint32_t from, size_t count) {
  std::vector<uint32_t> ids(count);
  for (size_t i = 0; i < count; ++i) ids[i] = from + static_cast<uint32_t>(i);
  return ids;
}

// Sets just the fields that matter for picking a file; the rest keep their defaults. A release
// type of 1 is a full release, 2 a beta.
File file_of(uint32_t id, uint32_t release_type, bool server_pack = false) {
  File f;
  f.id = id;
  f.release_type = release_type;
  f.is_server_pack = server_pack;
  return f;
}

}  // namespace

// 1201 ids split into 500, 500 and 201. The known ids fall one into each chunk (1 in the first,
// 700 in the second, 1201 in the third), so the result shows that all three answers are joined in
// order. The 1198 ids the fake does not know are left out without an error.
TEST(CurseForgeLookups, ChunksOfFiveHundredInInputOrder) {
  FakeCurseForgeApi api;
  auto client = lookup_client(api);
  for (uint32_t id : {1u, 700u, 1201u}) api.add_file({{"id", id}, {"modId", 5}, {"fileName", "f.jar"}});
  auto files = curseforge_get_files(client, id_range(1, 1201));
  ASSERT_TRUE(files.ok()) << files.error().to_string();
  ASSERT_EQ(files->size(), 3u);
  EXPECT_EQ((*files)[2].id, 1201u);
  auto requests = api.requests_to("api.curseforge.com");
  ASSERT_EQ(requests.size(), 3u);
  std::vector<size_t> sizes;
  for (const auto& r : requests) sizes.push_back(nlohmann::json::parse(r.body)["fileIds"].size());
  EXPECT_EQ(sizes, (std::vector<size_t>{500, 500, 201}));
  // The second chunk starts at 501, so no id is lost or sent twice at the border.
  EXPECT_EQ(nlohmann::json::parse(requests[1].body)["fileIds"][0], 501);
  EXPECT_EQ(requests[0].header("Content-Type"), "application/json");
}

// Projects and fingerprint matches come back as maps and files as a list, which is why a repeated
// id collapses in one and stays in the other. Project 4 is unknown to the fake and simply missing
// from the result.
TEST(CurseForgeLookups, MergingAndFailures) {
  FakeCurseForgeApi api;
  auto client = lookup_client(api);
  api.add_mod({{"id", 3}, {"name", "Three"}});
  api.add_file({{"id", 9}, {"modId", 3}, {"fileName", "a.jar"}});
  // The same project twice is one entry; the same file twice is listed twice.
  EXPECT_EQ(curseforge_get_mods(client, {3, 3, 4})->size(), 1u);
  EXPECT_EQ(curseforge_get_files(client, {9, 9})->size(), 2u);

  // Fingerprints: no exactMatches is an empty map; a later match of the same fingerprint wins.
  api.answer("/fingerprints/432", FakeResponse::text(R"({"data":{"exactFingerprints":[]}})"));
  EXPECT_TRUE(curseforge_match_fingerprints(client, {77})->empty());
  api.answer("/fingerprints/432", FakeResponse::text(
      R"({"data":{"exactMatches":[{"id":1,"file":{"id":1,"modId":3,"fileName":"a","fileFingerprint":77}},
                                  {"id":1,"file":{"id":2,"modId":3,"fileName":"b","fileFingerprint":77}}]}})"));
  // Both matches carry the match id 1, so the map key 77 comes from the file's `fileFingerprint`.
  // Fingerprint 78 has no match and gets no entry.
  auto matched = curseforge_match_fingerprints(client, {77, 78});
  ASSERT_TRUE(matched.ok()) << matched.error().to_string();
  ASSERT_EQ(matched->size(), 1u);
  EXPECT_EQ(matched->at(77).id, 2u);
  api.answer("/fingerprints/432", FakeResponse::text(R"({"data":{"exactMatches":[{"id":1}]}})"));
  // A match without its `file` fails the whole answer instead of being skipped.
  EXPECT_FALSE(curseforge_match_fingerprints(client, {77}).ok());

  // A 404 on the second chunk fails the whole look-up.
  int calls = 0;
  // The counter makes the first request succeed and the next ones fail. It is captured by
  // reference, so `calls` has to outlive the look-up below.
  api.server().route("api.curseforge.com", "/v1/mods", [&calls](const orvi_test::RecordedRequest&) {
    return ++calls == 1 ? FakeResponse::text(R"({"data":[{"id":1,"name":"One"}]})") : FakeResponse::status_only(404);
  });
  // 501 ids are the smallest input that needs a second chunk. The project returned by the first
  // chunk is discarded with the failure.
  auto failed = curseforge_get_mods(client, id_range(1, 501));
  ASSERT_FALSE(failed.ok());
  EXPECT_EQ(failed.error().to_string(), "CurseForge 返回的数据有问题：查询项目信息失败：CurseForge 返回 HTTP 404");
}

TEST(CurseForgeLookups, TextFileIds) {
  // 4294967295 is the largest uint32_t and still accepted, and 4294967296 in the list below is one
  // too many. A single leading plus is allowed, and a repeated id is kept.
  EXPECT_EQ(*curseforge_file_ids({"15", "+15", "4294967295"}), (std::vector<uint32_t>{15, 15, 4294967295u}));
  // The bad text sits between two good ones: one bad entry fails the whole list, and the error
  // quotes that entry.
  for (const char* bad : {"12a", "", "4294967296", "-1", " 1", "++1"}) {
    auto got = curseforge_file_ids({"1", bad, "2"});
    ASSERT_FALSE(got.ok()) << bad;
    EXPECT_EQ(got.error().to_string(), std::string("CurseForge 返回的数据有问题：文件编号不对：") + bad);
  }
}

TEST(CurseForgeFiles, ListingIsEncodedAndNewestFirst) {
  FakeCurseForgeApi api;
  auto client = lookup_client(api);
  for (uint32_t id : {5u, 9u, 7u}) api.add_file({{"id", id}, {"modId", 42}, {"fileName", "f.jar"}});
  // The version text holds a space, `&` and `=`. Unencoded, it would end the gameVersion value
  // early and add a parameter `x`; the target checked below has %20, %26 and %3D instead.
  auto files = curseforge_mod_files(client, 42, std::string("1.20.1 pre&x=1"), 6);
  ASSERT_TRUE(files.ok()) << files.error().to_string();
  std::vector<uint32_t> ids;
  for (const auto& f : *files) ids.push_back(f.id);
  EXPECT_EQ(ids, (std::vector<uint32_t>{9, 7, 5}));
  auto requests = api.requests_to("api.curseforge.com");
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].target, "/v1/mods/42/files?pageSize=50&gameVersion=1.20.1%20pre%26x%3D1&modLoaderType=6");
  api.answer("/mods/43/files", FakeResponse::status_only(404));
  EXPECT_EQ(curseforge_mod_files(client, 43, std::nullopt, std::nullopt).error().to_string(),
            "CurseForge 返回的数据有问题：查询项目的文件失败：CurseForge 返回 HTTP 404");
}

TEST(CurseForgeFiles, PickingAFile) {
  // The list is given newest first. File 9 is a beta, so the first release, 8, wins over it and
  // over the older release 7. Without a release the newest file is taken, and a server pack is
  // never picked, even when it is the only file.
  EXPECT_EQ(pick_curseforge_file({file_of(9, 2), file_of(8, 1), file_of(7, 1)})->id, 8u);
  EXPECT_EQ(pick_curseforge_file({file_of(9, 2), file_of(8, 3)})->id, 9u);
  EXPECT_EQ(pick_curseforge_file({file_of(9, 1, true), file_of(8, 2)})->id, 8u);
  EXPECT_FALSE(pick_curseforge_file({file_of(9, 1, true)}));
  EXPECT_FALSE(pick_curseforge_file({}));
}

TEST(CurseForgeFiles, PureHelpers) {
  EXPECT_EQ(curseforge_loader_type("NeoForge"), 6u);
  EXPECT_EQ(curseforge_loader_type("FABRIC"), 4u);
  EXPECT_EQ(curseforge_loader_type("forge"), 1u);
  EXPECT_EQ(curseforge_loader_type("Quilt"), 5u);
  EXPECT_FALSE(curseforge_loader_type("LegacyFabric"));
  EXPECT_FALSE(curseforge_loader_type(""));

  // An address is usable only with https and an exact CDN host, compared without regard to case.
  // The host "edge.forgecdn.net.evil.example" merely begins with a CDN name and is refused, so a
  // prefix test would not do.
  struct UrlCase {
    std::optional<std::string> url;
    bool usable;
  } urls[] = {
      {"https://edge.forgecdn.net/files/1/2/a.jar", true},
      {"HTTPS://MEDIAFILEZ.FORGECDN.NET/files/a.jar", true},
      {"http://edge.forgecdn.net/files/a.jar", false},
      {"https://cdn.example.net/files/a.jar", false},
      {"https://edge.forgecdn.net.evil.example/a.jar", false},
      {std::nullopt, false},
  };
  for (const auto& c : urls) {
    File f;
    f.download_url = c.url;
    // A usable address is returned as it was given, with its upper-case letters kept.
    EXPECT_EQ(curseforge_cdn_url(f), c.usable ? c.url : std::nullopt) << c.url.value_or("(none)");
  }

  const std::string sha = "ABCDEF0123456789abcdef0123456789ABCDEF01";
  // The first entry has another algorithm, the second has the right one but only 39 characters,
  // and the third is taken and lower-cased. A malformed hash therefore does not stop the search.
  EXPECT_EQ(curseforge_file_sha1({{"x", 2}, {sha.substr(1), 1}, {sha, 1}}), "abcdef0123456789abcdef0123456789abcdef01");
  EXPECT_FALSE(curseforge_file_sha1({{sha, 2}}));

  EXPECT_EQ(curseforge_page_url(std::string("https://www.curseforge.com/minecraft/mc-mods/jei///"), 4711),
            "https://www.curseforge.com/minecraft/mc-mods/jei/download/4711");
  // The right host without a project path gives no page, and neither does a different host with a
  // path.
  EXPECT_FALSE(curseforge_page_url(std::string("https://www.curseforge.com/"), 1));
  EXPECT_FALSE(curseforge_page_url(std::string("https://example.com/minecraft/x"), 1));
  EXPECT_FALSE(curseforge_page_url(std::nullopt, 1));

  Mod m;
  m.logo = Logo{"http://media.example/a.png"};
  EXPECT_FALSE(https_url_or_none(m));
  m.logo = Logo{"https://media.example/a.png"};
  EXPECT_EQ(https_url_or_none(m), "https://media.example/a.png");

  // Only a final ".jar" is cut off; a zip and a disabled jar keep their full names.
  EXPECT_EQ(archive_file_name_if_mod("example-1.0.jar"), "example-1.0");
  EXPECT_EQ(archive_file_name_if_mod("pack.ZIP"), "pack.ZIP");
  EXPECT_EQ(archive_file_name_if_mod("a.jar.disabled"), "a.jar.disabled");

  // Accepts two or three purely numeric parts. A lone number, an empty part as in "1..2", or a
  // suffix as in "1.20-pre1" gives nothing.
  EXPECT_EQ(version_number_parts("1.20.1"), (std::vector<uint32_t>{1, 20, 1}));
  EXPECT_EQ(version_number_parts("1.20"), (std::vector<uint32_t>{1, 20}));
  for (const char* v : {"1", "24w14a", "1.20-pre1", "Forge", "1..2", "1.20.1-rc1"}) EXPECT_FALSE(version_number_parts(v)) << v;
}
