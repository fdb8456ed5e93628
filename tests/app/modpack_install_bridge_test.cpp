// Installing a pack from Modrinth in the real program: the pack search and version list answer
// from the Modrinth fake, bad arguments start nothing, and the install job fetches the pack file
// (its first fetches cut off, so the job fails and keeps its work folder), then, after
// `jobs_retry`, resumes that download, installs Fabric, the pack's mod and overrides, and leaves a
// new instance with its pack origin, its cover and the asking server in its multiplayer list; a
// version of another project is refused.
#include <gtest/gtest.h>

#include <atomic>
#include <nlohmann/json.hpp>

#include "core/sync/servers.h"
#include "fakes/http_server.h"
#include "fakes/modrinth_api.h"
#include "support/loader_fakes.h"
#include "support/pack_files.h"
#include "support/running_launcher.h"
#include "support/version_fixtures.h"

namespace stdfs = std::filesystem;
using nlohmann::json;
using orvi_test::call;
using orvi_test::FakeResponse;

TEST(ModpackInstallBridge, SearchVersionsAndAnInstallThatResumesAfterARetry) {
  ORVI_SKIP_WITHOUT_TEST_SEAMS();
  if (!stdfs::exists("/usr/lib/jvm")) GTEST_SKIP() << "no Java installed on this computer";
  orvi_test::TempDir tmp;
  orvi_test::FakeModrinthApi api;
  api.add_project({.id = "PACK0001", .slug = "testpack", .title = "Test Pack", .project_type = "modpack",
                   .icon_url = "https://cdn.modrinth.com/data/PACK0001/icon.png"});
  api.set_search_hits({R"({"project_id":"PACK0001","slug":"testpack","title":"Test Pack","project_type":"modpack"})"}, 1);

  const std::string mod = "mod bytes";
  const std::string mod_url = "https://cdn.modrinth.com/data/MOD00001/versions/M1/a.jar";
  api.server().route("cdn.modrinth.com", "/data/MOD00001/versions/M1/a.jar", FakeResponse::text(mod));
  const json index = {{"formatVersion", 1}, {"game", "minecraft"}, {"versionId", "1.0"}, {"name", "Test Pack"},
                      {"files", {{{"path", "mods/a.jar"},
                                  {"hashes", {{"sha1", orvi_test::sha1_hex(mod)}, {"sha512", std::string(128, '0')}}},
                                  {"downloads", {mod_url}},
                                  {"fileSize", mod.size()}}}},
                      {"dependencies", {{"minecraft", orvi_test::kModernId}, {"fabric-loader", "0.15.0"}}}};
  orvi_test::write_pack(tmp / "pack.mrpack", {{"modrinth.index.json", index.dump()},
                                               {"overrides/config/x.txt", "x=1"}});
  const std::string pack = orvi_test::read_file(tmp / "pack.mrpack");
  auto version = orvi_test::FakeModrinthApi::version("PACK0001", "PVER0001", {"fabric"}, {orvi_test::kModernId});
  version.files[0].filename = "Test Pack 1.0.mrpack";
  api.add_version(version, pack);
  api.add_version(orvi_test::FakeModrinthApi::version("PACK0001", "LVER0001", {"legacy-fabric"}, {"1.8.9"}), "x");
  // The pack file's first fetch is cut off half-way and its continuations refused until `whole`
  // is set; then they honour ranges.
  std::atomic<bool> whole{false};
  std::atomic<int> ranged{0};
  api.server().route("cdn.modrinth.com", "/data/PACK0001/versions/PVER0001/Test%20Pack%201.0.mrpack",
                     [&](const orvi_test::RecordedRequest& r) {
    if (!whole && r.header("range")) return FakeResponse::status_only(503);
    FakeResponse out = FakeResponse::text(pack);
    out.ranges = true;
    if (whole && r.header("range")) ++ranged;
    if (!whole) out.cut_after = pack.size() / 2;
    return out;
  });

  auto server = orvi_test::serve_with_loaders();
  orvi_test::route_fabric_loader(*server);
  auto env = orvi_test::seams_to_fake(orvi_test::loader_hosts(), server->port());
  orvi_test::add_connect_to(env, api.connect_to_env());
  orvi_test::RunningLauncher launcher(env);
  const stdfs::path game = launcher.data_dir() / "minecraft";

  json page = call(launcher, "modpack_search",
                   {{"query", " Test"}, {"source", "modrinth"}, {"gameVersion", nullptr}, {"loader", "fabric"},
                    {"sort", "downloads"}, {"category", nullptr}, {"offset", 0}});
  ASSERT_EQ(page["hits"].size(), 1u) << page.dump();
  EXPECT_EQ(page["total"], 1);
  json versions = call(launcher, "modpack_versions", {{"projectId", "PACK0001"}, {"source", "modrinth"}});
  ASSERT_EQ(versions.size(), 1u) << versions.dump();  // the legacy-fabric version cannot be installed
  EXPECT_EQ(versions[0]["id"], "PVER0001");
  EXPECT_EQ(versions[0]["recommended"], true);
  EXPECT_EQ(versions[0]["loaders"], json::array({"Fabric"}));
  EXPECT_EQ(call(launcher, "modpack_versions", {{"projectId", "12a"}, {"source", "curseForge"}}, 400)["code"],
            "curseforge.bad_id");
  json readiness = call(launcher, "modpack_readiness", {{"gameVersion", orvi_test::kModernId}});
  EXPECT_EQ(readiness["gameInstalled"], false);
  // Asking writes nothing: the version's description was read, not saved.
  EXPECT_FALSE(stdfs::exists(game / "versions" / orvi_test::kModernId)) << readiness.dump();

  const json install = {{"projectId", "PACK0001"}, {"versionId", "PVER0001"}, {"title", "Test Pack"}, {"name", nullptr},
                        {"source", "modrinth"}, {"joinServer", {{"name", "Hub"}, {"address", "play.example.net"}}}};
  auto with = [&](const char* key, json value) {
    json args = install;
    args[key] = std::move(value);
    return args;
  };
  call(launcher, "modpack_install", with("source", "curseforge"), 400);
  call(launcher, "modpack_install", with("title", 7), 400);
  call(launcher, "modpack_install", with("joinServer", {{"name", "Hub"}}), 400);
  EXPECT_EQ(call(launcher, "modpack_install", with("versionId", "../x"), 400)["code"], "modrinth.bad_id");
  EXPECT_EQ(call(launcher, "modpack_install", with("source", "curseForge"), 400)["code"], "curseforge.bad_id");
  EXPECT_TRUE(call(launcher, "jobs_history", json::object()).empty());

  json first = call(launcher, "modpack_install", install);
  ASSERT_TRUE(first.is_string()) << first.dump();
  EXPECT_EQ(call(launcher, "modpack_install", with("versionId", "OTHER001"), 400)["code"], "job.already_running");
  json failed = orvi_test::wait_for_job(launcher, first.get<std::string>(), std::chrono::seconds(120));
  ASSERT_EQ(failed["state"], "failed") << failed.dump();
  EXPECT_EQ(failed["title"], "安装整合包 Test Pack");
  EXPECT_TRUE(stdfs::exists(game / ".qorn-tmp/import-mr-PVER0001/pack"));

  whole = true;
  json retried = call(launcher, "jobs_retry", {{"id", first}});
  ASSERT_TRUE(retried.is_string()) << retried.dump();
  json done = orvi_test::wait_for_job(launcher, retried.get<std::string>(), std::chrono::seconds(120));
  ASSERT_EQ(done["state"], "succeeded") << done.dump();
  EXPECT_GT(ranged.load(), 0);  // the partial pack file was continued, not fetched again
  // The work folder goes once the job's end is on disk.
  EXPECT_TRUE(orvi_test::comes_within([&] { return !stdfs::exists(game / ".qorn-tmp/import-mr-PVER0001"); },
                                      std::chrono::seconds(30)));

  const auto dir = game / "instances/Test Pack";
  EXPECT_EQ(orvi_test::read_file(dir / "mods/a.jar"), mod);
  EXPECT_EQ(orvi_test::read_file(dir / "config/x.txt"), "x=1");
  const json record = json::parse(orvi_test::read_file(dir / "Orvi/instance.json"));
  EXPECT_EQ(record["source"]["kind"], "mrpack") << record.dump();
  EXPECT_EQ(record["source"]["projectId"], "PACK0001");
  EXPECT_EQ(record["source"]["versionId"], "PVER0001");
  EXPECT_EQ(record["source"]["coverUrl"], "https://cdn.modrinth.com/data/PACK0001/icon.png");
  const json origin = json::parse(orvi_test::read_file(dir / "Orvi/pack-origin.json"));
  EXPECT_EQ(origin["projectId"], "PACK0001");
  const auto servers = launcher_core::sync::read_servers_dat(dir);
  ASSERT_EQ(servers.size(), 1u);
  EXPECT_EQ(servers[0].address, "play.example.net");
  EXPECT_EQ(servers[0].name, "Hub");

  // A version of another project is refused, never installed under the project asked for.
  json other = call(launcher, "modpack_install",
                    {{"projectId", "OTHR0001"}, {"versionId", "PVER0001"}, {"title", "Other Pack"}, {"name", nullptr},
                     {"source", "modrinth"}, {"joinServer", nullptr}});
  ASSERT_TRUE(other.is_string()) << other.dump();
  json refused = orvi_test::wait_for_job(launcher, other.get<std::string>(), std::chrono::seconds(60));
  ASSERT_EQ(refused["state"], "failed") << refused.dump();
  EXPECT_NE(refused.dump().find("这个版本不属于这个整合包"), std::string::npos) << refused.dump();
  EXPECT_FALSE(stdfs::exists(game / "instances/Other Pack"));
}
