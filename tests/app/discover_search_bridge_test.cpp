// The content searches through the real launcher against the loopback fakes of Modrinth and
// CurseForge: a page of each, the instance's filters in the request, the same search again
// answered from the cache without a request, a failed search not cached, and the argument errors.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "core/content/identity.h"
#include "fakes/curseforge_api.h"
#include "fakes/modrinth_api.h"
#include "fakes/test_ca.h"
#include "support/instance_record.h"
#include "support/running_launcher.h"
#include "support/temp_dir.h"

namespace stdfs = std::filesystem;
using nlohmann::json;
using orvi_test::call;

namespace {

void write_search_instance(const stdfs::path& data) {
  orvi_test::write_instance_record(data / "minecraft/instances/pack", "1.20.1", {"forge", "47.1.0"});
}

orvi_test::RunningLauncher::Env search_env(const orvi_test::FakeModrinthApi& mr, const orvi_test::FakeCurseForgeApi& cf) {
  std::string connect = mr.connect_to_env();
  for (const auto& c : cf.connect_to()) connect += "," + c.host + ":443:127.0.0.1:" + std::to_string(c.to_port);
  return {{"ORVI_TEST_CA_FILE", orvi_test::TestCa::shared().ca_file().string()},
          {"ORVI_TEST_CONNECT_TO", connect},
          {"QORN_CURSEFORGE_KEY", "k-search"}};
}

size_t cf_searches(const orvi_test::FakeCurseForgeApi& cf) {
  size_t n = 0;
  for (const auto& r : cf.requests_to("api.curseforge.com")) n += r.path == "/v1/mods/search";
  return n;
}

}  // namespace

TEST(DiscoverSearchBridge, PagesOfBothPlatformsAndTheirCache) {
  ORVI_SKIP_WITHOUT_TEST_SEAMS();
  orvi_test::FakeModrinthApi mr;
  mr.set_search_hits({R"({"project_id":"AAAA0001","slug":"jei","title":"JEI","author":"mezz","downloads":5,
                          "project_type":"mod","client_side":"required","server_side":"optional"})"},
                     41);
  orvi_test::FakeCurseForgeApi cf;
  cf.add_mod({{"id", 238222}, {"name", "JEI"}, {"classId", 6}, {"downloadCount", 9.0}});
  cf.add_mod({{"id", 5}, {"name", "JEI Pack"}, {"classId", 12}});
  orvi_test::RunningLauncher launcher(search_env(mr, cf), write_search_instance);

  const json mr_args = {{"query", " JEI "}, {"kind", "mod"}, {"instanceId", "pack"}, {"clientOnly", false}, {"offset", 0}};
  json page = call(launcher, "modrinth_search", mr_args);
  ASSERT_EQ(page["hits"].size(), 1u) << page.dump();
  EXPECT_EQ(page["hits"][0]["title"], "JEI");
  EXPECT_EQ(page["hits"][0]["pageUrl"], "https://modrinth.com/mod/jei");
  EXPECT_EQ(page["total"], 41);
  auto targets = mr.api_targets();
  ASSERT_EQ(targets.size(), 1u);
  EXPECT_NE(targets[0].find("versions%3A1.20.1"), std::string::npos) << targets[0];
  EXPECT_NE(targets[0].find("categories%3Aforge"), std::string::npos) << targets[0];
  // Case and surrounding spaces of the query share the entry: no second request.
  json again = mr_args;
  again["query"] = "jei";
  EXPECT_EQ(call(launcher, "modrinth_search", again), page);
  EXPECT_EQ(mr.api_targets().size(), 1u);

  const json cf_args = {{"query", "jei"}, {"kind", "mod"}, {"instanceId", "pack"}, {"loader", "legacyfabric"},
                        {"offset", 0}};
  json cf_page = call(launcher, "curseforge_search", cf_args);
  ASSERT_EQ(cf_page["hits"].size(), 1u) << cf_page.dump();
  EXPECT_EQ(cf_page["hits"][0]["projectId"], "238222");
  EXPECT_EQ(cf_page["hits"][0]["source"], "curseForge");
  EXPECT_EQ(call(launcher, "curseforge_search", cf_args), cf_page);
  ASSERT_EQ(cf_searches(cf), 1u);
  const auto sent = cf.requests_to("api.curseforge.com").back();
  EXPECT_NE(sent.target.find("&classId=6&"), std::string::npos) << sent.target;
  EXPECT_NE(sent.target.find("&gameVersion=1.20.1&modLoaderType=1"), std::string::npos) << sent.target;

  // A refused search is the command's error and is not kept: the next one asks again.
  const json packs = {{"query", "jei"}, {"kind", "resourcePack"}, {"offset", 0}};
  cf.answer("/mods/search", orvi_test::FakeResponse::status_only(403));
  EXPECT_EQ(call(launcher, "curseforge_search", packs, 400)["code"], "curseforge.denied");
  cf.clear_answer("/mods/search");
  json pack_page = call(launcher, "curseforge_search", packs);
  ASSERT_EQ(pack_page["hits"].size(), 1u) << pack_page.dump();
  EXPECT_EQ(pack_page["hits"][0]["title"], "JEI Pack");
  EXPECT_EQ(cf_searches(cf), 3u);

  struct Refused {
    const char* command;
    json args;
    const char* code;
  };
  const Refused refused[] = {
      {"curseforge_search", {{"query", ""}, {"kind", "mod"}, {"category", "12a"}, {"offset", 0}},
       "curseforge.bad_category"},
      {"curseforge_search", {{"query", ""}, {"kind", "mod"}, {"category", ""}, {"offset", 0}},
       "curseforge.bad_category"},
      {"modrinth_search", {{"query", ""}, {"kind", "mod"}, {"instanceId", "gone"}, {"clientOnly", false}, {"offset", 0}},
       "instance.not_found"},
  };
  for (const auto& r : refused) EXPECT_EQ(call(launcher, r.command, r.args, 400)["code"], r.code) << r.args.dump();
  // A missing required argument is the dispatcher's rejection.
  EXPECT_TRUE(call(launcher, "modrinth_search", {{"query", ""}, {"kind", "mod"}, {"offset", 0}}, 400).is_string());
}

// Every hit goes out marked with its Chinese title and its twin on the other platform: from the
// built-in names table (Sodium: 钠, AANobbMI / 394468) and from what the identity cache learned of
// the player's files (a project not in the table), on the first call and from the caches.
TEST(DiscoverSearchBridge, HitsPagesAndFavouritesCarryChineseTitlesAndTwins) {
  ORVI_SKIP_WITHOUT_TEST_SEAMS();
  orvi_test::FakeModrinthApi mr;
  mr.set_search_hits({R"({"project_id":"AANobbMI","slug":"sodium","title":"Sodium","author":"jelly","downloads":5,
                          "project_type":"mod","client_side":"required","server_side":"optional"})",
                      R"({"project_id":"ZZZZ0001","slug":"tiny","title":"Tiny","author":"me","downloads":1,
                          "project_type":"mod","client_side":"required","server_side":"optional"})",
                      R"({"project_id":"QQQQ0001","slug":"plain","title":"Plain","author":"me","downloads":1,
                          "project_type":"mod","client_side":"required","server_side":"optional"})"},
                     3);
  mr.add_project({.id = "AANobbMI", .slug = "sodium", .title = "Sodium"});
  orvi_test::FakeCurseForgeApi cf;
  cf.add_mod({{"id", 394468}, {"name", "Sodium (unofficial)"}, {"classId", 6}});
  const std::string sha1(40, 'a');
  const json identity = {{"format", 1},
                         {"byHash", {{sha1, {{"title", "Tiny"}, {"projectId", "ZZZZ0001"}, {"source", "modrinth"}}}}},
                         {"curseforgeProjects", {{sha1, 777}}},
                         {"zhNames", {{sha1, "小小模组"}}},
                         {"fileReading", launcher_core::content::kIdentityFileReading}};
  orvi_test::RunningLauncher launcher(search_env(mr, cf), [&](const stdfs::path& data) {
    write_search_instance(data);
    orvi_test::write_file(data / "minecraft/.qorn-store/identity.json", identity.dump());
  });

  const json args = {{"query", "sodium"}, {"kind", "mod"}, {"clientOnly", false}, {"offset", 0}};
  for (int pass = 0; pass < 2; ++pass) {  // the second answered from the cache
    json page = call(launcher, "modrinth_search", args);
    ASSERT_EQ(page["hits"].size(), 3u) << page.dump();
    EXPECT_EQ(page["hits"][0]["titleZh"], "钠") << pass;
    EXPECT_EQ(page["hits"][0]["twinId"], "394468") << pass;
    EXPECT_EQ(page["hits"][1]["titleZh"], "小小模组") << pass;
    EXPECT_EQ(page["hits"][1]["twinId"], "777") << pass;
    EXPECT_TRUE(page["hits"][2]["titleZh"].is_null()) << pass;
    EXPECT_TRUE(page["hits"][2]["twinId"].is_null()) << pass;
  }
  EXPECT_EQ(mr.api_targets().size(), 1u);

  // The other platform's hit of the same project, by a different title: the same name and the twin.
  json cf_page = call(launcher, "curseforge_search", {{"query", "sodium"}, {"kind", "mod"}, {"offset", 0}});
  ASSERT_EQ(cf_page["hits"].size(), 1u) << cf_page.dump();
  EXPECT_EQ(cf_page["hits"][0]["titleZh"], "钠");
  EXPECT_EQ(cf_page["hits"][0]["twinId"], "AANobbMI");

  for (int pass = 0; pass < 2; ++pass) {
    json detail = call(launcher, "discover_project", {{"source", "modrinth"}, {"projectId", "AANobbMI"}});
    EXPECT_EQ(detail["hit"]["titleZh"], "钠") << detail["hit"].dump();
    EXPECT_EQ(detail["hit"]["twinId"], "394468") << pass;
  }

  // A favourite is stored as it came and marked afresh on every listing (a stale mark is replaced).
  json hit = call(launcher, "modrinth_search", args)["hits"][0];
  hit["titleZh"] = "旧名字";
  hit["twinId"] = nullptr;
  EXPECT_EQ(call(launcher, "favorites_toggle", {{"kind", "mod"}, {"hit", hit}}), true);
  json favs = call(launcher, "favorites_list", json::object());
  ASSERT_EQ(favs.size(), 1u);
  EXPECT_EQ(favs[0]["hit"]["titleZh"], "钠") << favs[0].dump();
  EXPECT_EQ(favs[0]["hit"]["twinId"], "394468") << favs[0].dump();
}
