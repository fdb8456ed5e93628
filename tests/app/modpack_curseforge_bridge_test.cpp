// CurseForge packs in the real program, against the loopback fakes of CurseForge, Modrinth and the
// game's hosts: an online install lists the pack's versions and installs one (its mod from
// CurseForge's file host, its overrides, its pack source and baseline); a CurseForge zip picked in
// the file dialog (a stand-in zenity) names a mod whose author keeps it for the browser, so the
// import waits on a claim until the player drops the file into the claim folder, then finishes
// with both mods.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdlib>
#include <nlohmann/json.hpp>

#include "fakes/curseforge_api.h"
#include "fakes/http_server.h"
#include "fakes/modrinth_api.h"
#include "fakes/test_ca.h"
#include "support/pack_files.h"
#include "support/running_launcher.h"
#include "support/version_fixtures.h"

namespace {

namespace stdfs = std::filesystem;
using nlohmann::json;
using orvi_test::call;
using namespace std::chrono_literals;

// Length and SHA-1 are both worked out from the same bytes, so a record agrees with the content
// handed to the fake beside it: "ten bytes" gives fileLength 9. The record carries no downloadUrl
// of its own; a caller that needs one set, or set to null, adds it afterwards.
json cf_pack_file(uint32_t id, uint32_t mod, const std::string& name, const std::string& bytes) {
  return {{"id", id},
          {"modId", mod},
          {"displayName", name},
          {"fileName", name},
          {"releaseType", 1},
          {"fileLength", bytes.size()},
          {"gameVersions", json::array({orvi_test::kModernId})},
          {"hashes", json::array({{{"value", orvi_test::sha1_hex_of(bytes)}, {"algo", 1}}})},
          {"dependencies", json::array()}};
}

// With modLoaders empty the pack asks for the plain game, so no loader has to be faked. The files
// argument is an array of projectID and fileID pairs that must match records added to the fake.
// The last field names the zip folder whose content lands in the instance root:
// overrides/config/cf.toml becomes config/cf.toml.
std::string cf_pack_manifest(const json& files) {
  return json{{"minecraft", {{"version", orvi_test::kModernId}, {"modLoaders", json::array()}}},
              {"manifestType", "minecraftModpack"},
              {"manifestVersion", 1},
              {"name", "CF Pack"},
              {"version", "1.0"},
              {"author", "someone"},
              {"files", files},
              {"overrides", "overrides"}}
      .dump();
}

// The fakes of both platforms and the game's hosts, and the environment that reaches them.
struct CurseForgePackFakes {
  // These servers must be up before env() is called, since it writes their ports into the
  // launcher's environment.
  orvi_test::FakeModrinthApi modrinth;
  orvi_test::FakeCurseForgeApi curseforge;
  std::unique_ptr<orvi_test::FakeHttpServer> game = orvi_test::version_fixtures().serve();

  // Both mods are registered for both tests; which of them a pack pulls in depends on the pairs in
  // its manifest.
  CurseForgePackFakes() {
    curseforge.add_mod({{"id", 10}, {"name", "Ten"}, {"classId", 6},
                        {"links", {{"websiteUrl", "https://www.curseforge.com/minecraft/mc-mods/ten"}}}});
    curseforge.add_mod({{"id", 20}, {"name", "Twenty"}, {"classId", 6},
                        {"links", {{"websiteUrl", "https://www.curseforge.com/minecraft/mc-mods/twenty"}}}});
    curseforge.add_file(cf_pack_file(100, 10, "ten.jar", "ten bytes"), "ten bytes");
    // The record keeps length 12 and the SHA-1 of "twenty bytes", but the fake gets no content for
    // it. The claim test later drops a file with exactly that text, so it matches this record.
    json kept = cf_pack_file(200, 20, "twenty.jar", "twenty bytes");
    kept["downloadUrl"] = nullptr;  // the author keeps it for the browser
    curseforge.add_file(kept);
  }

  orvi_test::RunningLauncher::Env env(const stdfs::path& bin) const {
    auto out = orvi_test::seams_to_fake(orvi_test::fixture_hosts(), game->port());
    // One variable holds the whole redirect list, comma-separated, so the entries of the other two
    // fakes are appended to the existing value instead of being added under the same name again.
    for (auto& [name, value] : out) {
      if (name != "ORVI_TEST_CONNECT_TO") continue;
      value += "," + modrinth.connect_to_env();
      for (const auto& c : curseforge.connect_to()) value += "," + c.host + ":443:127.0.0.1:" + std::to_string(c.to_port);
    }
    const char* path = std::getenv("PATH");
    out.emplace_back("QORN_CURSEFORGE_KEY", "k-pack");
    out.emplace_back("PATH", bin.string() + ":" + (path ? path : "/usr/bin:/bin"));
    return out;
  }
};

}  // namespace

// Both runs need the network seams and a Java for the import.
class ModpackCurseForgeBridge : public ::testing::Test {
 protected:
  // A skip raised in SetUp keeps the test body from running. The members below are built before
  // SetUp, so the fakes start even for a skipped test.
  void SetUp() override {
    ORVI_SKIP_WITHOUT_TEST_SEAMS();
    if (!stdfs::exists("/usr/lib/jvm")) GTEST_SKIP() << "no Java installed on this computer";
  }
  orvi_test::TempDir tmp;
  // Each test keeps its launcher as a local variable, so it is destroyed before this member and
  // the fakes outlast the program that talks to them.
  CurseForgePackFakes fakes;
};

TEST_F(ModpackCurseForgeBridge, OnlineInstallOfACurseForgePack) {
  fakes.curseforge.add_mod({{"id", 700}, {"name", "CF Pack"}, {"classId", 4471}});
  orvi_test::write_pack(tmp / "pack.zip", {{"manifest.json", cf_pack_manifest(json::array({{{"projectID", 10}, {"fileID", 100}}}))},
                                           {"overrides/config/cf.toml", "cf=1"}});
  // The finished zip is read back so that the file record's length and hash describe the real
  // archive, which the fake then serves as file 7001 of project 700.
  const std::string pack = orvi_test::read_file(tmp / "pack.zip");
  fakes.curseforge.add_file(cf_pack_file(7001, 700, "cf-pack-1.0.zip", pack), pack);
  orvi_test::RunningLauncher launcher(fakes.env(tmp / "bin"));
  const stdfs::path game = launcher.data_dir() / "minecraft";

  json versions = call(launcher, "modpack_versions", {{"projectId", "700"}, {"source", "curseForge"}});
  ASSERT_EQ(versions.size(), 1u) << versions.dump();
  EXPECT_EQ(versions[0]["id"], "7001");
  EXPECT_EQ(versions[0]["recommended"], true);

  // The version id is sent with a leading plus on purpose: the work folder and the instance record
  // checked below both carry plain 7001, so the id is normalised before it reaches a path or the
  // disk.
  json job_id = call(launcher, "modpack_install",
                     {{"projectId", "700"}, {"versionId", "+7001"}, {"title", "CF Pack"}, {"name", nullptr},
                      {"source", "curseForge"}, {"joinServer", nullptr}});
  ASSERT_TRUE(job_id.is_string()) << job_id.dump();
  json job = orvi_test::wait_for_job(launcher, job_id.get<std::string>(), 120s);
  ASSERT_EQ(job["state"], "succeeded") << job.dump();
  // The work folder goes once the job's end is on disk.
  EXPECT_TRUE(orvi_test::comes_within([&] { return !stdfs::exists(game / ".qorn-tmp/import-cf-7001"); }, 30s));

  // No name was given, so the folder is called "CF Pack", which is both the title sent and the
  // name in the manifest.
  const stdfs::path dir = game / "instances/CF Pack";
  EXPECT_EQ(orvi_test::read_file(dir / "mods/ten.jar"), "ten bytes");
  EXPECT_EQ(orvi_test::read_file(dir / "config/cf.toml"), "cf=1");
  const json record = json::parse(orvi_test::read_file(dir / "Orvi/instance.json"));
  EXPECT_EQ(record["source"]["kind"], "curseforge") << record.dump();
  EXPECT_EQ(record["source"]["projectId"], "700");
  EXPECT_EQ(record["source"]["versionId"], "7001");
  // The baseline maps each path inside the instance to the SHA-1 of the installed file.
  const json origin = json::parse(orvi_test::read_file(dir / "Orvi/pack-origin.json"));
  EXPECT_EQ(origin["files"]["mods/ten.jar"], orvi_test::sha1_hex_of("ten bytes")) << origin.dump();
  // The key went to the API only.
  for (const auto& r : fakes.curseforge.requests_to("edge.forgecdn.net")) EXPECT_FALSE(r.header("x-api-key")) << r.target;
}

TEST_F(ModpackCurseForgeBridge, APickedZipWaitsOnAClaimedFileAndFinishes) {
  const stdfs::path zip = tmp / "CF Pack.zip";
  orvi_test::write_pack(zip, {{"manifest.json", cf_pack_manifest(json::array({{{"projectID", 10}, {"fileID", 100}},
                                                                              {{"projectID", 20}, {"fileID", 200}}}))},
                              {"overrides/config/cf.toml", "cf=1"}});
  const stdfs::path bin = tmp / "bin";
  // The script prints the chosen path as the dialog would. The quotes matter because the name has
  // a space: unquoted, printf would repeat its format and print two lines.
  orvi_test::write_file(bin / "zenity", "#!/bin/sh\nprintf '%s\\n' '" + zip.string() + "'\n");
  ::chmod((bin / "zenity").c_str(), 0755);
  const stdfs::path claim_folder = tmp / "downloads";
  stdfs::create_directories(claim_folder);
  orvi_test::RunningLauncher launcher(fakes.env(bin));
  // The settings are read whole, changed in one field and sent back whole, so the other values
  // stay as they were. This comes before the import, which needs the folder to watch.
  json settings = call(launcher, "settings_get", json::object());
  settings["download"]["claimFolder"] = claim_folder.string();
  call(launcher, "settings_set", {{"settings", settings}});
  // Opened before the import starts, so the first claim event can't slip by unseen.
  orvi_test::EventStream events(launcher);

  json picked = call(launcher, "modpack_pick", json::object());
  ASSERT_TRUE(picked.is_object()) << picked.dump();
  EXPECT_EQ(picked["preview"]["format"], "curseForge");
  // The kept file is already named in the preview, before any job exists; ten.jar is not in the
  // list.
  ASSERT_EQ(picked["preview"]["manualFiles"].size(), 1u) << picked.dump();
  EXPECT_EQ(picked["preview"]["manualFiles"][0]["fileName"], "twenty.jar");
  json job_id = call(launcher, "modpack_import", {{"token", picked["token"]}, {"name", nullptr}});
  ASSERT_TRUE(job_id.is_string()) << job_id.dump();

  // The claim opens with the kept file waiting; the file dropped into the claim folder is claimed.
  ASSERT_TRUE(events.wait_until(
      [](const auto& ev) {
        for (const auto& e : ev)
          if (e.name == "claim-updated") return true;
        return false;
      },
      60s));
  json open = call(launcher, "claim_list", json::object());
  ASSERT_EQ(open.size(), 1u) << open.dump();
  EXPECT_EQ(open[0]["entries"][0]["state"]["kind"], "waiting") << open.dump();
  // Dropped only once the entry is seen waiting, so the import can't have found the file there
  // from the start.
  orvi_test::write_file(claim_folder / "twenty.jar", "twenty bytes");
  json job = orvi_test::wait_for_job(launcher, job_id.get<std::string>(), 120s);
  ASSERT_EQ(job["state"], "succeeded") << job.dump();

  const stdfs::path dir = launcher.data_dir() / "minecraft/instances/CF Pack";
  EXPECT_EQ(orvi_test::read_file(dir / "mods/ten.jar"), "ten bytes");
  EXPECT_EQ(orvi_test::read_file(dir / "mods/twenty.jar"), "twenty bytes");
  EXPECT_EQ(orvi_test::read_file(dir / "config/cf.toml"), "cf=1");
  EXPECT_TRUE(call(launcher, "claim_list", json::object()).empty());
  const json record = json::parse(orvi_test::read_file(dir / "Orvi/instance.json"));
  EXPECT_EQ(record["source"]["kind"], "curseforge") << record.dump();
  // A zip from disk has no project id to record, unlike the online install, which records 700.
  EXPECT_TRUE(record["source"]["projectId"].is_null());
}
