// Installing from CurseForge through the real launcher against the loopback fakes of CurseForge
// and Modrinth: a plan with a file from CurseForge's host and two the author keeps for the
// browser; the install job waits on a claim, one file copied into the claim folder and one picked
// in the dialog (a stand-in zenity) are claimed, "claim-updated" tells each step, the job places
// all three. Skipping a required file is refused, a released claim is gone, and without a key
// CurseForge is off.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <nlohmann/json.hpp>

#include "fakes/curseforge_api.h"
#include "fakes/modrinth_api.h"
#include "fakes/test_ca.h"
#include "support/content_fixtures.h"
#include "support/held_kill.h"
#include "support/temp_dir.h"
#include "support/instance_record.h"
#include "support/running_launcher.h"

namespace stdfs = std::filesystem;
using nlohmann::json;
using orvi_test::call;

namespace {

void write_claims_instance(const stdfs::path& data) {
  orvi_test::write_instance_record(data / "minecraft/instances/pack", "1.20.1", {"fabric", "0.15.0"});
}

orvi_test::RunningLauncher::Env claims_env(const orvi_test::FakeModrinthApi& mr, const orvi_test::FakeCurseForgeApi& cf,
                                           const std::string& key, const stdfs::path& bin) {
  std::string connect = mr.connect_to_env();
  for (const auto& c : cf.connect_to()) connect += "," + c.host + ":443:127.0.0.1:" + std::to_string(c.to_port);
  const char* path = std::getenv("PATH");
  return {{"ORVI_TEST_CA_FILE", orvi_test::TestCa::shared().ca_file().string()},
          {"ORVI_TEST_CONNECT_TO", connect},
          {"QORN_CURSEFORGE_KEY", key},
          {"PATH", bin.string() + ":" + (path ? path : "/usr/bin:/bin")}};
}

json cf_file(uint32_t id, uint32_t mod, const std::string& bytes, std::vector<uint32_t> deps = {}) {
  return orvi_test::curseforge_file_json(id, mod, bytes, std::move(deps));
}

// The state of each entry of a claim snapshot, by file id.
std::map<uint32_t, std::string> claim_states(const json& snapshot) {
  std::map<uint32_t, std::string> out;
  for (const auto& e : snapshot["entries"]) out[e["file"]["fileId"].get<uint32_t>()] = e["state"]["kind"];
  return out;
}

bool claim_event_where(const std::vector<orvi_test::EventStream::Event>& events,
                       const std::function<bool(const json&)>& test) {
  for (const auto& e : events)
    if (e.name == "claim-updated" && test(json::parse(e.data))) return true;
  return false;
}

}  // namespace

TEST(CurseForgeClaimsBridge, HandFetchedFilesAreClaimedAndTheInstallFinishes) {
  ORVI_SKIP_WITHOUT_TEST_SEAMS();
  orvi_test::FakeModrinthApi mr;
  orvi_test::FakeCurseForgeApi cf;
  for (auto [id, name] : {std::pair{10u, "Ten"}, {20u, "Twenty"}, {30u, "Thirty"}})
    cf.add_mod({{"id", id}, {"name", name}, {"classId", 6},
                {"links", {{"websiteUrl", "https://www.curseforge.com/minecraft/mc-mods/m" + std::to_string(id)}}}});
  cf.add_file(cf_file(100, 10, "ten bytes", {20, 30}), "ten bytes");
  for (auto [id, mod, bytes] : {std::tuple{200u, 20u, "twenty bytes"}, {300u, 30u, "thirty bytes!"}}) {
    json f = cf_file(id, mod, bytes);
    f["downloadUrl"] = nullptr;  // the author keeps it for the browser
    cf.add_file(f);
  }
  orvi_test::TempDir tmp;
  const stdfs::path bin = tmp / "bin";
  const stdfs::path claim_folder = tmp / "downloads";
  const stdfs::path elsewhere = tmp / "elsewhere";
  stdfs::create_directories(claim_folder);
  orvi_test::write_file(elsewhere / "thirty.jar", "thirty bytes!");
  orvi_test::write_file(bin / "zenity", "#!/bin/sh\nprintf '%s\\n' \"$@\" > " + (tmp / "args.txt").string() +
                                            "\nprintf '" + (elsewhere / "thirty.jar").string() + "\\n'\n");
  ::chmod((bin / "zenity").c_str(), 0755);

  orvi_test::RunningLauncher launcher(claims_env(mr, cf, "k-bridge-key", bin), write_claims_instance);
  json settings = call(launcher, "settings_get", json::object());
  settings["download"]["claimFolder"] = claim_folder.string();
  call(launcher, "settings_set", {{"settings", settings}});
  orvi_test::EventStream events(launcher);

  json plan = call(launcher, "content_resolve",
                   {{"instanceId", "pack"}, {"projectId", "10"}, {"kind", "mod"}, {"source", "curseForge"}});
  ASSERT_EQ(plan.size(), 3u) << plan.dump();
  EXPECT_EQ(plan[0]["delivery"], "direct");
  EXPECT_EQ(plan[1]["delivery"], "manual");
  EXPECT_EQ(plan[1]["pageUrl"], "https://www.curseforge.com/minecraft/mc-mods/m20/download/200");
  json job_id = call(launcher, "content_install", {{"instanceId", "pack"}, {"plan", plan}});
  ASSERT_TRUE(job_id.is_string()) << job_id.dump();

  // The claim opens with both hand-fetched files waiting.
  ASSERT_TRUE(events.wait_until(
      [](const auto& ev) { return claim_event_where(ev, [](const json&) { return true; }); }, std::chrono::seconds(30)));
  json open = call(launcher, "claim_list", json::object());
  ASSERT_EQ(open.size(), 1u) << open.dump();
  const std::string claim_id = open[0]["id"];
  EXPECT_EQ(claim_id.size(), 32u);
  EXPECT_EQ(open[0]["jobId"], job_id);
  EXPECT_EQ(open[0]["watching"], json::array({claim_folder.string()}));
  EXPECT_EQ(claim_states(open[0]), (std::map<uint32_t, std::string>{{200, "waiting"}, {300, "waiting"}}));
  EXPECT_FALSE(open[0]["entries"][0]["file"].contains("sha1"));

  // Required files cannot be skipped; neither can a file the claim does not have.
  for (uint32_t file_id : {200u, 999u}) {
    json refused = call(launcher, "claim_skip", {{"claimId", claim_id}, {"fileId", file_id}, {"skipped", true}}, 400);
    EXPECT_EQ(refused["code"], "claim.required") << file_id;
  }

  // One file arrives in the claim folder, the other is picked in the dialog.
  orvi_test::write_file(claim_folder / "twenty.jar", "twenty bytes");
  ASSERT_TRUE(events.wait_until(
      [](const auto& ev) {
        return claim_event_where(ev, [](const json& s) { return claim_states(s)[200] == "claimed"; });
      },
      std::chrono::seconds(30)));
  EXPECT_TRUE(call(launcher, "claim_pick", {{"claimId", claim_id}}).is_null());
  const std::string args = orvi_test::read_file(tmp / "args.txt");
  EXPECT_NE(args.find("--multiple"), std::string::npos) << args;
  EXPECT_NE(args.find("--title=选择下载好的文件（可以多选）"), std::string::npos) << args;
  EXPECT_NE(args.find("--filename=" + claim_folder.string() + "/"), std::string::npos) << args;

  json job = orvi_test::wait_for_job(launcher, job_id.get<std::string>());
  ASSERT_EQ(job["state"], "succeeded") << job.dump();
  const stdfs::path mods = launcher.data_dir() / "minecraft/instances/pack/mods";
  EXPECT_EQ(orvi_test::read_file(mods / "m10.jar"), "ten bytes");
  EXPECT_EQ(orvi_test::read_file(mods / "m20.jar"), "twenty bytes");
  EXPECT_EQ(orvi_test::read_file(mods / "m30.jar"), "thirty bytes!");
  EXPECT_TRUE(stdfs::exists(claim_folder / "twenty.jar"));  // copied, not moved
  EXPECT_TRUE(stdfs::exists(elsewhere / "thirty.jar"));

  // The release: one last snapshot, closed; then the claim is gone.
  ASSERT_TRUE(events.wait_until(
      [](const auto& ev) { return claim_event_where(ev, [](const json& s) { return s["closed"] == true; }); },
      std::chrono::seconds(10)));
  EXPECT_EQ(call(launcher, "claim_list", json::object()), json::array());
  EXPECT_EQ(call(launcher, "claim_skip", {{"claimId", claim_id}, {"fileId", 200}, {"skipped", true}}, 400)["code"],
            "claim.not_found");
  json gone = call(launcher, "claim_pick", {{"claimId", claim_id}}, 400);
  EXPECT_EQ(gone["code"], "claim.not_found");
  EXPECT_EQ(gone["message"], "这次补件已经结束了");
  // The key went to the API host only.
  for (const auto& r : cf.requests_to("edge.forgecdn.net")) EXPECT_FALSE(r.has_header("x-api-key")) << r.target;
  ASSERT_FALSE(cf.requests_to("api.curseforge.com").empty());
  EXPECT_EQ(cf.requests_to("api.curseforge.com").front().header("x-api-key"), "k-bridge-key");
}

TEST(CurseForgeClaimsBridge, WithoutAKeyCurseForgeIsOff) {
  ORVI_SKIP_WITHOUT_TEST_SEAMS();
  orvi_test::FakeModrinthApi mr;
  orvi_test::FakeCurseForgeApi cf;
  orvi_test::TempDir tmp;
  orvi_test::RunningLauncher launcher(claims_env(mr, cf, "  ", tmp / "bin"), write_claims_instance);
  json answer = call(launcher, "content_resolve",
                     {{"instanceId", "pack"}, {"projectId", "10"}, {"kind", "mod"}, {"source", "curseForge"}}, 400);
  EXPECT_EQ(answer["code"], "curseforge.no_key");
  EXPECT_TRUE(cf.requests_to("api.curseforge.com").empty());
  EXPECT_EQ(call(launcher, "claim_list", json::object()), json::array());
}

// The claim opens before the downloads start: the player fetches by hand while the rest
// downloads, and learns which files are needed even when another download then fails.
TEST(CurseForgeClaimsBridge, TheClaimOpensBeforeTheDownloads) {
  ORVI_SKIP_WITHOUT_TEST_SEAMS();
  orvi_test::FakeModrinthApi mr;
  orvi_test::FakeCurseForgeApi cf;
  for (auto [id, name] : {std::pair{10u, "Ten"}, {20u, "Twenty"}}) cf.add_mod({{"id", id}, {"name", name}, {"classId", 6}});
  json direct = cf_file(100, 10, "ten bytes", {20});
  direct["downloadUrl"] = "https://edge.forgecdn.net/files/100/m10.jar";
  cf.add_file(direct);  // not served: its download fails
  json manual = cf_file(200, 20, "twenty bytes");
  manual["downloadUrl"] = nullptr;
  cf.add_file(manual);
  orvi_test::TempDir tmp;
  orvi_test::RunningLauncher launcher(claims_env(mr, cf, "k-bridge-key", tmp / "bin"), write_claims_instance);
  orvi_test::EventStream events(launcher);
  json plan = call(launcher, "content_resolve",
                   {{"instanceId", "pack"}, {"projectId", "10"}, {"kind", "mod"}, {"source", "curseForge"}});
  ASSERT_EQ(plan.size(), 2u) << plan.dump();
  json job_id = call(launcher, "content_install", {{"instanceId", "pack"}, {"plan", plan}});
  json job = orvi_test::wait_for_job(launcher, job_id.get<std::string>(), std::chrono::seconds(90));
  EXPECT_EQ(job["state"], "failed") << job.dump();
  EXPECT_TRUE(claim_event_where(events.events(), [](const json& s) {
    return s["entries"].size() == 1 && s["entries"][0]["file"]["fileId"] == 200;
  })) << "no claim-updated event before the job ended";
}

// A complete claim closes before the install waits for the folder's turn and places its files:
// held at the moment its files are in place, the install has already told the claim closed, and
// nothing of it is listed.
TEST(CurseForgeClaimsBridge, ACompleteClaimClosesBeforeTheFilesArePlaced) {
  ORVI_SKIP_WITHOUT_TEST_SEAMS();
  orvi_test::FakeModrinthApi mr;
  orvi_test::FakeCurseForgeApi cf;
  cf.add_mod({{"id", 20u}, {"name", "Twenty"}, {"classId", 6}});
  json manual = cf_file(200, 20, "twenty bytes");
  manual["downloadUrl"] = nullptr;
  cf.add_file(manual);
  orvi_test::TempDir tmp;
  const stdfs::path claim_folder = tmp / "downloads";
  stdfs::create_directories(claim_folder);
  auto env = claims_env(mr, cf, "k-bridge-key", tmp / "bin");
  orvi_test::HeldKill kill(tmp.path(), "install-placed");
  for (auto& variable : kill.env()) env.push_back(std::move(variable));
  orvi_test::RunningLauncher launcher(env, write_claims_instance);
  json settings = call(launcher, "settings_get", json::object());
  settings["download"]["claimFolder"] = claim_folder.string();
  call(launcher, "settings_set", {{"settings", settings}});
  orvi_test::EventStream events(launcher);
  json plan = call(launcher, "content_resolve",
                   {{"instanceId", "pack"}, {"projectId", "20"}, {"kind", "mod"}, {"source", "curseForge"}});
  ASSERT_EQ(plan.size(), 1u) << plan.dump();
  json job_id = call(launcher, "content_install", {{"instanceId", "pack"}, {"plan", plan}});
  ASSERT_TRUE(job_id.is_string()) << job_id.dump();
  ASSERT_TRUE(events.wait_until(
      [](const auto& ev) { return claim_event_where(ev, [](const json&) { return true; }); }, std::chrono::seconds(30)));
  orvi_test::write_file(claim_folder / "twenty.jar", "twenty bytes");
  ASSERT_TRUE(events.wait_until(
      [](const auto& ev) { return claim_event_where(ev, [](const json& s) { return s["closed"] == true; }); },
      std::chrono::seconds(30)))
      << "the complete claim stayed open while the install placed its files";
  EXPECT_EQ(call(launcher, "claim_list", json::object()), json::array());
  ASSERT_TRUE(kill.kill_once_saved(launcher, job_id.get<std::string>(), std::chrono::seconds(60)));
  EXPECT_EQ(orvi_test::read_file(launcher.data_dir() / "minecraft/instances/pack/mods/m20.jar"), "twenty bytes");
}
