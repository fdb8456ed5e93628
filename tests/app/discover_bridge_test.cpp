// The discover commands through the real launcher against the loopback fakes: project pages,
// version lists and changelogs of both platforms (a page opened again comes from memory), the
// favourites kept across a restart, Chinese names looked up offline in the built-in table, and
// servers: the search, a live status from a server list ping fake, and an instance's list with two
// additions made at once.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <thread>

#include "fakes/curseforge_api.h"
#include "fakes/modrinth_api.h"
#include "fakes/slp_server.h"
#include "fakes/test_ca.h"
#include "support/instance_record.h"
#include "support/running_launcher.h"

namespace stdfs = std::filesystem;
using nlohmann::json;
using orvi_test::call;
using orvi_test::FakeResponse;

namespace {

void write_discover_instance(const stdfs::path& data) {
  orvi_test::write_instance_record(data / "minecraft/instances/pack", "1.20.1");
}

orvi_test::RunningLauncher::Env discover_env(const orvi_test::FakeModrinthApi& mr, const orvi_test::FakeCurseForgeApi& cf) {
  std::string connect = mr.connect_to_env();
  for (const auto& c : cf.connect_to()) connect += "," + c.host + ":443:127.0.0.1:" + std::to_string(c.to_port);
  return {{"ORVI_TEST_CA_FILE", orvi_test::TestCa::shared().ca_file().string()},
          {"ORVI_TEST_CONNECT_TO", connect},
          {"QORN_CURSEFORGE_KEY", "k-discover"}};
}

// Turns a JSON document into a reply by putting its dump in the body and naming the content type
// in an added header.
FakeResponse discover_json(const json& doc) {
  FakeResponse r = FakeResponse::text(doc.dump());
  r.headers.push_back({"Content-Type", "application/json"});
  return r;
}

}  // namespace

// Both platforms answer through the same commands, with source choosing between them, so the
// Modrinth and CurseForge results are checked side by side for the fields where they differ.
TEST(DiscoverBridge, ProjectPagesVersionsAndChangelogs) {
  ORVI_SKIP_WITHOUT_TEST_SEAMS();
  orvi_test::FakeModrinthApi mr;
  mr.add_project({.id = "AAAA0001", .slug = "jei", .title = "JEI"});
  auto v1 = orvi_test::FakeModrinthApi::version("AAAA0001", "VVVV0001", {"fabric"}, {"1.20.1"});
  v1.changelog = "- fixed";
  mr.add_version(v1, "jar");
  // The team look-up fails on purpose: the page must still open, with an empty members array in
  // place of an error.
  mr.server().route("api.modrinth.com", "/v2/project/AAAA0001/members", FakeResponse::status_only(404));
  orvi_test::FakeCurseForgeApi cf;
  cf.add_mod({{"id", 42}, {"name", "Alpha"}, {"summary", "short"},
              {"links", {{"websiteUrl", "https://www.curseforge.com/minecraft/mc-mods/alpha"}}}});
  // Details, description and changelog are separate requests on CurseForge, each with its answer
  // wrapped in data, so each gets its own route.
  cf.server().route("api.curseforge.com", "/v1/mods/42",
                    discover_json({{"data", {{"id", 42}, {"name", "Alpha"}, {"summary", "short"}}}}));
  cf.server().route("api.curseforge.com", "/v1/mods/42/description", discover_json({{"data", "<p>long</p>"}}));
  cf.server().route("api.curseforge.com", "/v1/mods/42/files/420/changelog", discover_json({{"data", "<b>new</b>"}}));
  // The gameVersions list mixes a game version with a loader name. The launcher has to pick Fabric
  // out of it for loaders, and release type 2 has to come out as beta.
  cf.add_file({{"id", 420}, {"modId", 42}, {"displayName", "Alpha 1"}, {"fileName", "a.jar"}, {"releaseType", 2},
               {"gameVersions", {"1.20.1", "Fabric"}}},
              "alpha bytes");
  // Declared after the fakes, so it is destroyed before them and never outlives the servers it
  // talks to.
  orvi_test::RunningLauncher launcher(discover_env(mr, cf), write_discover_instance);

  json page = call(launcher, "discover_project", {{"source", "modrinth"}, {"projectId", "AAAA0001"}});
  EXPECT_EQ(page["hit"]["title"], "JEI");
  EXPECT_EQ(page["members"], json::array());
  EXPECT_EQ(page["bodyFormat"], "markdown");
  // Counted after the first open, because that open sends requests of its own. An unchanged count
  // after the second open shows that nothing was asked again, not even the members that answered
  // 404.
  const size_t asked = mr.api_targets().size();
  EXPECT_EQ(call(launcher, "discover_project", {{"source", "modrinth"}, {"projectId", "AAAA0001"}}), page);
  EXPECT_EQ(mr.api_targets().size(), asked);  // the second open came from memory

  // The body has to come from the description route, not from the summary "short". Fields with no
  // value for this project are null.
  json cf_page = call(launcher, "discover_project", {{"source", "curseForge"}, {"projectId", "42"}});
  EXPECT_EQ(cf_page["body"], "<p>long</p>");
  EXPECT_EQ(cf_page["bodyFormat"], "html");
  EXPECT_TRUE(cf_page["license"].is_null() && cf_page["followers"].is_null());
  // The id starts with a digit, so a number parser that stops at the first bad character would
  // read 4 and ask for the wrong project.
  EXPECT_EQ(call(launcher, "discover_project", {{"source", "curseForge"}, {"projectId", "4x"}}, 400)["code"],
            "curseforge.bad_id");

  // A blank loader counts as no filter: the only version is for fabric and must still be listed.
  json versions = call(launcher, "discover_versions",
                       {{"source", "modrinth"}, {"projectId", "AAAA0001"}, {"gameVersion", "1.20.1"}, {"loader", " "}});
  ASSERT_EQ(versions.size(), 1u) << versions.dump();
  EXPECT_EQ(versions[0]["changelog"], "- fixed");
  EXPECT_EQ(versions[0]["delivery"], "direct");
  json cf_versions = call(launcher, "discover_versions", {{"source", "curseForge"}, {"projectId", "42"}});
  ASSERT_EQ(cf_versions.size(), 1u) << cf_versions.dump();
  EXPECT_EQ(cf_versions[0]["releaseType"], "beta");
  EXPECT_EQ(cf_versions[0]["loaders"], json::array({"fabric"}));
  // The list leaves the changelog null although the fake has one for file 420; it is fetched by
  // discover_version_changelog below.
  EXPECT_TRUE(cf_versions[0]["changelog"].is_null());

  // For Modrinth the version id alone finds the changelog, so a project id that matches nothing
  // does no harm. CurseForge needs both ids, and both as numbers.
  EXPECT_EQ(call(launcher, "discover_version_changelog",
                 {{"source", "modrinth"}, {"projectId", "ignored"}, {"versionId", "VVVV0001"}}),
            "- fixed");
  EXPECT_EQ(call(launcher, "discover_version_changelog",
                 {{"source", "curseForge"}, {"projectId", "42"}, {"versionId", "420"}}),
            "<b>new</b>");
  EXPECT_EQ(call(launcher, "discover_version_changelog",
                 {{"source", "curseForge"}, {"projectId", "42"}, {"versionId", "v1"}}, 400)["code"],
            "curseforge.bad_id");
}

TEST(DiscoverBridge, FavouritesSurviveARestart) {
  // The icon address is plain http, which the launcher does not keep: the favourite comes back
  // with a null iconUrl.
  const json hit = {{"projectId", "AAAA0001"}, {"slug", "jei"}, {"title", "JEI"}, {"description", ""},
                    {"author", ""}, {"iconUrl", "http://plain/icon.png"}, {"downloads", 1},
                    {"displayCategories", json::array()}, {"source", "modrinth"}};
  std::string saved;
  {
    orvi_test::RunningLauncher launcher;
    EXPECT_EQ(call(launcher, "favorites_list", json::object()), json::array());
    EXPECT_EQ(call(launcher, "favorites_toggle", {{"kind", "mod"}, {"hit", hit}}), true);
    // Read while the first launcher still runs, so the toggle must have written the file by the
    // time it answered, not at exit.
    saved = orvi_test::read_file(launcher.data_dir() / "favorites.json");
  }
  // The second launcher gets the saved file through its setup callback, so the file alone carries
  // the favourites over.
  orvi_test::RunningLauncher again({}, [&](const stdfs::path& data) { orvi_test::write_file(data / "favorites.json", saved); });
  json listed = call(again, "favorites_list", json::object());
  ASSERT_EQ(listed.size(), 1u) << listed.dump();
  EXPECT_EQ(listed[0]["kind"], "mod");
  EXPECT_EQ(listed[0]["hit"]["projectId"], "AAAA0001");
  EXPECT_TRUE(listed[0]["hit"]["iconUrl"].is_null());
  // The toggle answers true when it adds and false when it removes. The stored kind is mod and
  // this call says server, yet the entry goes: the kind does not tell two favourites apart.
  EXPECT_EQ(call(again, "favorites_toggle", {{"kind", "server"}, {"hit", hit}}), false);
  EXPECT_EQ(call(again, "favorites_list", json::object()), json::array());
}

TEST(DiscoverBridge, ChineseNamesMatchOfflineInTheBuiltInTable) {
  orvi_test::RunningLauncher launcher;  // no platform fake: the look-up needs no network
  // Keeps the order of the matches, so comparing the result checks the ranking as well as the
  // names.
  const auto english = [](const json& matches) {
    std::vector<std::string> out;
    for (const auto& m : matches) out.push_back(m["en"]);
    return out;
  };
  // Formatting codes, blanks and punctuation around the name change nothing; the equal name comes
  // before the alias that begins with it.
  json matches = call(launcher, "names_match", {{"query", " §a物品管理器！"}});
  EXPECT_EQ(english(matches), (std::vector<std::string>{"Just Enough Items (JEI)", "Roughly Enough Items (REI)"}))
      << matches.dump();
  EXPECT_EQ(matches[0], json::parse(R"j({"zh":"物品管理器","en":"Just Enough Items (JEI)","modrinth":"u6dRKJwZ","curseforge":"238222"})j"));
  // A row with only a CurseForge id gives null for Modrinth.
  EXPECT_EQ(call(launcher, "names_match", {{"query", "暮色"}})[0],
            json::parse(R"({"zh":"暮色森林","en":"The Twilight Forest","modrinth":null,"curseforge":"227639"})"));
  // Latin letters only find nothing even where an alias would match; a missing query is refused.
  EXPECT_EQ(call(launcher, "names_match", {{"query", "JEI"}}), json::array());
  // Chinese text that matches no row gives an empty array too, not an error.
  EXPECT_EQ(call(launcher, "names_match", {{"query", "没有这个模组的名字"}}), json::array());
  call(launcher, "names_match", json::object(), 400);
}

TEST(DiscoverBridge, ServersSearchStatusAndAnInstancesList) {
  ORVI_SKIP_WITHOUT_TEST_SEAMS();
  orvi_test::FakeModrinthApi mr;
  // The second hit has no Java server entry, so it is dropped from the page, while the total stays
  // the 2 that the platform reported.
  mr.set_search_hits({R"({"project_id":"SRV00001","name":"Sky","summary":"s","minecraft_java_server":{"address":"sky.example:25565"}})",
                      R"({"project_id":"SRV00002","name":"NoJava"})"},
                     2);
  orvi_test::FakeCurseForgeApi cf;
  orvi_test::slp::SlpFake slp(orvi_test::slp::serve(
      orvi_test::slp::status_packet(R"({"version":{"name":"1.21.1"},"players":{"max":20,"online":3},"description":"Hi"})"),
      orvi_test::slp::Pong::Echo));
  orvi_test::RunningLauncher launcher(discover_env(mr, cf), write_discover_instance);

  json page = call(launcher, "servers_search", {{"query", " Sky "}, {"sort", "relevance"}, {"offset", 0}});
  ASSERT_EQ(page["hits"].size(), 1u) << page.dump();
  EXPECT_EQ(page["hits"][0]["server"]["address"], "sky.example:25565");
  EXPECT_EQ(page["total"], 2);
  ASSERT_EQ(mr.api_targets().size(), 1u);
  EXPECT_TRUE(mr.api_targets()[0].starts_with("/v3/search?query=Sky&")) << mr.api_targets()[0];
  // Differs from the first search only in case and outer blanks, so it has to be answered from
  // memory with the request count still at 1.
  call(launcher, "servers_search", {{"query", "sky"}, {"sort", "relevance"}, {"offset", 0}});
  EXPECT_EQ(mr.api_targets().size(), 1u);

  json status = call(launcher, "servers_status", {{"address", slp.address()}, {"fresh", false}});
  EXPECT_EQ(status["kind"], "online") << status.dump();
  EXPECT_EQ(status["playersOnline"], 3);
  EXPECT_EQ(status["motd"], "Hi");
  EXPECT_EQ(status["version"], "1.21.1");
  // A server without an icon answers it as null, not by leaving it out.
  ASSERT_TRUE(status.contains("favicon")) << status.dump();
  EXPECT_TRUE(status["favicon"].is_null());
  // An unusable address is a normal answer here, an offline status with a reason, whereas
  // servers_add refuses one with code 400.
  json bad = call(launcher, "servers_status", {{"address", "no such host!"}, {"fresh", true}});
  EXPECT_EQ(bad, json({{"kind", "offline"}, {"reason", "badAddress"}}));

  // Two additions at once both land; the same address again adds nothing.
  std::thread other([&] { call(launcher, "servers_add", {{"instanceId", "pack"}, {"name", "A"}, {"address", "a.example"}}); });
  call(launcher, "servers_add", {{"instanceId", "pack"}, {"name", "B"}, {"address", "b.example:25566"}});
  // Both additions must have ended before the list is read, or one could be missing.
  other.join();
  // Addresses are compared without case or outer blanks, so " A.EXAMPLE " equals the stored
  // a.example and false means nothing was added.
  EXPECT_EQ(call(launcher, "servers_add", {{"instanceId", "pack"}, {"name", "", }, {"address", " A.EXAMPLE "}}), false);
  json listed = call(launcher, "servers_list", {{"instanceId", "pack"}});
  ASSERT_EQ(listed.size(), 2u) << listed.dump();
  // Either thread may win, so the addresses are compared as a set, without regard to order.
  std::set<std::string> addresses = {listed[0]["address"], listed[1]["address"]};
  EXPECT_EQ(addresses, (std::set<std::string>{"a.example", "b.example:25566"}));
  EXPECT_EQ(call(launcher, "servers_add", {{"instanceId", "pack"}, {"name", "x"}, {"address", "bad address"}}, 400)["code"],
            "server.bad_address");
  // With this content in servers.dat an addition is refused while listing still answers an empty
  // array. The last check reads the file back: the refused addition must not have replaced it with
  // a new list.
  orvi_test::write_file(launcher.data_dir() / "minecraft/instances/pack/servers.dat", "");
  EXPECT_EQ(call(launcher, "servers_add", {{"instanceId", "pack"}, {"name", "x"}, {"address", "c.example"}}, 400)["code"],
            "server.list_corrupt");
  EXPECT_EQ(call(launcher, "servers_list", {{"instanceId", "pack"}}), json::array());
  EXPECT_EQ(orvi_test::read_file(launcher.data_dir() / "minecraft/instances/pack/servers.dat"), "");
}
