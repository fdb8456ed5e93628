// The version switch job through the real launcher, against the loopback fakes of the game files,
// the Fabric meta service, Modrinth and CurseForge. Instances on 1.19.2 with Fabric move to 1.20.1:
// one mod has a newer version there (which needs a mod the instance lacks), one has none (it is
// disabled), one fits already and one is switched off. In place: a mod download that fails leaves
// the instance as it was; a switch held at its download refuses a second one for the same
// instance, and a cancel ends it with nothing changed; then the switch goes through (record,
// upgraded jar, new dependency, disabled mod, history, snapshot, timeline node) and the snapshot's
// one click brings the old mods back. As a copy: the source stays byte for byte and the copy lives
// in the folder the start command named. A used token is refused. A linked instance is refused in
// place and copied fine; a CurseForge file its author keeps for the browser, of a mod known only
// by its fingerprint, arrives through the claim; a switched instance launches the stand-in game; a
// failed record write (the test build's seam) leaves the patches of the instance, and a copy that
// fails itself ends the switch with its own text. A required library switched off in the mods
// folder is installed again.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "core/content/records.h"
#include "core/content/side_files.h"
#include "core/curseforge/fingerprint.h"
#include "fakes/curseforge_api.h"
#include "fakes/http_server.h"
#include "fakes/modrinth_api.h"
#include "support/fifo_gate.h"
#include "support/held_kill.h"
#include "support/content_fixtures.h"
#include "support/english_text.h"
#include "support/fake_game.h"
#include "support/fake_game_version.h"
#include "support/held_route.h"
#include "support/instance_record.h"
#include "support/loader_fakes.h"
#include "support/play_env.h"
#include "support/running_launcher.h"
#include "support/temp_dir.h"
#include "support/version_fixtures.h"

namespace stdfs = std::filesystem;
using nlohmann::json;
using orvi_test::call;
using orvi_test::FakeResponse;

namespace {

namespace usb_ct = launcher_core::content;

const std::string kUsbAlphaOld = "alpha for 1.19.2";
const std::string kUsbAlphaNew = "alpha for 1.20.1";
const std::string kUsbBeta = "beta for 1.19.2";
const std::string kUsbCompat = "compat for both";
const std::string kUsbDep = "the new dependency";
const std::string kUsbAlphaPath = "/data/AAAA0001/versions/A2/Alpha-2.jar";

void usb_write_instance(const stdfs::path& data, const std::string& id, const std::string& name) {
  const stdfs::path dir = data / "minecraft/instances" / id;
  orvi_test::write_instance_record(dir, "1.19.2", {"fabric", "0.15.0"}, name);
  orvi_test::write_file(dir / "mods/Alpha-1.jar", kUsbAlphaOld);
  orvi_test::write_file(dir / "mods/beta-1.jar", kUsbBeta);
  orvi_test::write_file(dir / "mods/compat.jar", kUsbCompat);
  orvi_test::write_file(dir / "mods/off.jar.disabled", "off");
  orvi_test::write_file(dir / "saves/World/level.dat", "world");
  const auto beta = orvi_test::content_record("BBBB0001", "B1", "Beta", usb_ct::ContentSource::Modrinth);
  orvi_test::write_file(dir / "Orvi/content.json", usb_ct::content_records_text({{"mods/beta-1.jar", beta}}));
}

launcher_core::modrinth::Version usb_version(const std::string& project, const std::string& id,
                                             std::vector<std::string> games, const std::string& file) {
  return orvi_test::modrinth_file_version(project, id, {"fabric"}, std::move(games), file);
}

std::map<std::string, std::string> usb_mods(const stdfs::path& dir) {
  std::map<std::string, std::string> out;
  for (const auto& e : stdfs::directory_iterator(dir / "mods"))
    if (e.is_regular_file()) out[e.path().filename().string()] = orvi_test::read_file(e.path());
  return out;
}

// Whether a staging folder of the content store is left with anything in it.
bool usb_staging_left(const stdfs::path& game) {
  const stdfs::path staging = game / ".qorn-store/.staging";
  return stdfs::exists(staging) && stdfs::directory_iterator(staging) != stdfs::directory_iterator();
}

// The game files and the Fabric meta service of the target 1.20.1 with Fabric 0.15.0.
struct UsbLoaderHosts {
  std::unique_ptr<orvi_test::FakeHttpServer> server = orvi_test::serve_with_loaders();

  UsbLoaderHosts() { orvi_test::route_fabric_loader(*server); }
  // The launcher's seams to these hosts and to `more` (ORVI_TEST_CONNECT_TO entries).
  orvi_test::RunningLauncher::Env env(const std::string& more) const {
    auto out = orvi_test::seams_to_fake(orvi_test::loader_hosts(), server->port());
    orvi_test::add_connect_to(out, more);
    return out;
  }
};

// Starts the switch of the instance "pack" to 1.20.1 with Fabric 0.15.0, in place; the start's answer.
// Switches "pack" to 1.20.1 with Fabric, in place or ("clone") as a copy.
json usb_switch_pack(orvi_test::RunningLauncher& launcher, const char* mode = "inPlace") {
  const json fabric = {{"kind", "fabric"}, {"version", "0.15.0"}};
  json choice = call(launcher, "instances_upgrade_preview",
                     {{"instanceId", "pack"}, {"gameVersion", "1.20.1"}, {"loader", fabric}, {"requestId", "r1"}});
  EXPECT_TRUE(choice.contains("token")) << choice.dump();
  const json options = {{"mode", mode}, {"cloneName", nullptr}, {"includeWorlds", false},
                        {"updateMods", true}, {"disableIncompatible", true}};
  return call(launcher, "instances_upgrade_start", {{"token", choice["token"]}, {"options", options}});
}

std::vector<std::string> usb_step_labels(const json& job) {
  std::vector<std::string> out;
  for (const auto& s : job["steps"]) out.push_back(s["label"]);
  return out;
}

}  // namespace

namespace {

// The instance "pack" on 1.19.2 with Fabric whose Alpha has a version for 1.20.1 needing Dep.
void usb_serve_alpha_with_dep(orvi_test::FakeModrinthApi& api) {
  api.add_project({.id = "AAAA0001", .slug = "alpha", .title = "Alpha"});
  api.add_project({.id = "DDDD0001", .slug = "dep", .title = "Dep"});
  api.add_version(usb_version("AAAA0001", "A1", {"1.19.2"}, "Alpha-1.jar"), kUsbAlphaOld);
  auto alpha_new = usb_version("AAAA0001", "A2", {"1.20.1"}, "Alpha-2.jar");
  alpha_new.dependencies.push_back({std::nullopt, "DDDD0001", "required"});
  api.add_version(alpha_new, kUsbAlphaNew);
  api.add_version(usb_version("DDDD0001", "D1", {"1.20.1"}, "dep-1.jar"), kUsbDep);
}

void usb_write_alpha_pack(const stdfs::path& data) {
  const stdfs::path dir = data / "minecraft/instances/pack";
  orvi_test::write_instance_record(dir, "1.19.2", {"fabric", "0.15.0"}, "Pack");
  orvi_test::write_file(dir / "mods/Alpha-1.jar", kUsbAlphaOld);
  orvi_test::write_file(dir / "mods/compat.jar", kUsbCompat);
}

std::vector<std::string> usb_timeline_summaries(orvi_test::RunningLauncher& launcher) {
  std::vector<std::string> out;
  const json view = call(launcher, "content_timeline", {{"instanceId", "pack"}});
  for (const auto& e : view["entries"])
    if (e["kind"] == "snapshot") out.push_back(e["summary"]);
  return out;
}

}  // namespace

TEST(UpgradeSwitchBridge, InPlaceAndCopyWithUpgradesDependenciesFailuresBusyAndCancel) {
  ORVI_SKIP_WITHOUT_TEST_SEAMS();
  orvi_test::FakeModrinthApi api;
  api.add_project({.id = "AAAA0001", .slug = "alpha", .title = "Alpha"});
  api.add_project({.id = "BBBB0001", .slug = "beta", .title = "Beta"});
  api.add_project({.id = "CCCC0001", .slug = "compat", .title = "Compat"});
  api.add_project({.id = "DDDD0001", .slug = "dep", .title = "Dep"});
  api.add_version(usb_version("AAAA0001", "A1", {"1.19.2"}, "Alpha-1.jar"), kUsbAlphaOld);
  auto alpha_new = usb_version("AAAA0001", "A2", {"1.20.1"}, "Alpha-2.jar");
  alpha_new.dependencies.push_back({std::nullopt, "DDDD0001", "required"});
  api.add_version(alpha_new, kUsbAlphaNew);
  api.add_version(usb_version("BBBB0001", "B1", {"1.19.2"}, "beta-1.jar"), kUsbBeta);
  api.add_version(usb_version("CCCC0001", "C1", {"1.19.2", "1.20.1"}, "compat.jar"), kUsbCompat);
  api.add_version(usb_version("DDDD0001", "D1", {"1.20.1"}, "dep-1.jar"), kUsbDep);
  // How the upgraded mod's file answers: refused, held until opened, or served.
  enum class AlphaMode { Fail, Hold, Serve };
  std::atomic<AlphaMode> alpha_mode{AlphaMode::Fail};
  orvi_test::HeldRoute gate(std::chrono::seconds(60));
  api.server().route(orvi_test::kModrinthCdnHost, kUsbAlphaPath, [&](const orvi_test::RecordedRequest&) {
    switch (alpha_mode.load()) {
      case AlphaMode::Fail: return FakeResponse::status_only(404);
      case AlphaMode::Hold: return gate.hold(FakeResponse::text(kUsbAlphaNew));
      case AlphaMode::Serve: break;
    }
    return FakeResponse::text(kUsbAlphaNew);
  });

  UsbLoaderHosts hosts;
  auto env = hosts.env(api.connect_to_env());
  orvi_test::RunningLauncher launcher(env, [](const stdfs::path& data) {
    usb_write_instance(data, "pack", "Pack");
    usb_write_instance(data, "twin", "Twin");
  });
  const stdfs::path game = launcher.data_dir() / "minecraft";
  const stdfs::path pack = game / "instances/pack";
  const std::string pack_record = orvi_test::read_file(pack / "Orvi/instance.json");
  const auto pack_mods = usb_mods(pack);

  const json fabric = {{"kind", "fabric"}, {"version", "0.15.0"}};
  auto preview = [&](const std::string& id, const std::string& request) {
    json choice = call(launcher, "instances_upgrade_preview",
                       {{"instanceId", id}, {"gameVersion", "1.20.1"}, {"loader", fabric}, {"requestId", request}});
    EXPECT_TRUE(choice.contains("token")) << choice.dump();
    return choice;
  };
  const json in_place = {{"mode", "inPlace"}, {"cloneName", nullptr}, {"includeWorlds", false},
                         {"updateMods", true}, {"disableIncompatible", true}};
  auto start = [&](const json& choice, const json& options, int want = 200) {
    return call(launcher, "instances_upgrade_start", {{"token", choice["token"]}, {"options", options}}, want);
  };

  // The pre-check sees every status; the mod with a capital letter is upgradable by its exact name.
  json first = preview("pack", "p1");
  const json& counts = first["preview"]["counts"];
  EXPECT_EQ(counts, json({{"compatible", 1}, {"upgradable", 1}, {"incompatible", 1}, {"locked", 0}, {"unknown", 0},
                          {"disabled", 1}}))
      << first.dump();
  std::map<std::string, std::string> statuses;
  for (const auto& m : first["preview"]["mods"]) statuses[m["fileName"]] = m["status"];
  EXPECT_EQ(statuses, (std::map<std::string, std::string>{{"Alpha-1.jar", "upgradable"},
                                                          {"beta-1.jar", "incompatible"},
                                                          {"compat.jar", "compatible"},
                                                          {"off.jar", "disabled"}}))
      << first.dump();

  // The upgraded mod cannot be fetched: the job fails with the instance as it was.
  json failed_start = start(first, in_place);
  ASSERT_TRUE(failed_start.contains("jobId")) << failed_start.dump();
  EXPECT_EQ(failed_start["instanceId"], "pack");
  json failed = orvi_test::wait_for_job(launcher, failed_start["jobId"].get<std::string>(), std::chrono::seconds(120));
  ASSERT_EQ(failed["state"], "failed") << failed.dump();
  EXPECT_EQ(failed["title"], "切换版本 Pack → 1.20.1 · Fabric 0.15.0");
  // The English interface words the title and the reason from their keys.
  EXPECT_EQ(failed["titleText"]["key"], "jobText.title.upgrade") << failed.dump();
  EXPECT_EQ(failed["titleText"]["args"]["target"], "1.20.1 · Fabric 0.15.0");
  EXPECT_EQ(failed["errorText"]["key"].get<std::string>().rfind("error.backend.", 0), 0u) << failed.dump();
  EXPECT_EQ(usb_mods(pack), pack_mods);
  EXPECT_EQ(orvi_test::read_file(pack / "Orvi/instance.json"), pack_record);
  EXPECT_FALSE(usb_staging_left(game));
  // Fetching only its failed files again could not switch anything, so no such retry is offered.
  EXPECT_EQ(failed["failedCount"], 0) << failed.dump();
  EXPECT_EQ(launcher.invoke("jobs_retry_failed", json{{"id", failed_start["jobId"]}}.dump()).first, 400);
  // Its token is used up.
  EXPECT_EQ(start(first, in_place, 400)["code"], "upgrade.expired");

  // A switch held at its download: a second one for the same instance is refused; a cancel ends
  // the first with nothing changed.
  alpha_mode = AlphaMode::Hold;
  json held_start = start(preview("pack", "p2"), in_place);
  ASSERT_TRUE(held_start.contains("jobId")) << held_start.dump();
  ASSERT_TRUE(gate.wait_reached());
  json busy = start(preview("pack", "p3"), in_place, 400);
  EXPECT_EQ(busy["code"], "instance.busy") << busy.dump();
  EXPECT_EQ(busy["args"]["context"], "job") << busy.dump();
  EXPECT_EQ(busy["message"], "「Pack」正在切换版本，等它做完再切换版本");
  EXPECT_EQ(call(launcher, "jobs_cancel", {{"id", held_start["jobId"]}}), true);
  gate.release();
  json cancelled = orvi_test::wait_for_job(launcher, held_start["jobId"].get<std::string>(), std::chrono::seconds(60));
  EXPECT_EQ(cancelled["state"], "cancelled") << cancelled.dump();
  EXPECT_EQ(usb_mods(pack), pack_mods);
  EXPECT_EQ(orvi_test::read_file(pack / "Orvi/instance.json"), pack_record);
  EXPECT_FALSE(usb_staging_left(game));

  // In place, all the way.
  alpha_mode = AlphaMode::Serve;
  json done_start = start(preview("pack", "p4"), in_place);
  ASSERT_TRUE(done_start.contains("jobId")) << done_start.dump();
  json done = orvi_test::wait_for_job(launcher, done_start["jobId"].get<std::string>(), std::chrono::seconds(120));
  ASSERT_EQ(done["state"], "succeeded") << done.dump();
  EXPECT_EQ(done["instanceId"], "pack");
  {
    const auto labels = usb_step_labels(done);
    std::vector<std::string> ours;
    for (const auto& l : labels)
      if (l == "升级适配模组" || l == "检查新增前置" || l == "补装前置依赖" || l == "停用不兼容模组" || l == "保存实例配置") ours.push_back(l);
    EXPECT_EQ(ours, (std::vector<std::string>{"升级适配模组", "检查新增前置", "补装前置依赖", "停用不兼容模组", "保存实例配置"}))
        << done.dump();
    ASSERT_FALSE(labels.empty());
    EXPECT_EQ(labels.back(), "升级 1 个模组 · 补装 1 个前置 · 停用 1 个不兼容模组");
  }
  const json record = json::parse(orvi_test::read_file(pack / "Orvi/instance.json"));
  EXPECT_EQ(record["gameVersion"], "1.20.1") << record.dump();
  EXPECT_EQ(record["loader"], fabric);
  EXPECT_EQ(record["versionId"], "fabric-loader-0.15.0-1.20.1");
  EXPECT_EQ(record["name"], "Pack");
  EXPECT_FALSE(usb_staging_left(game));
  EXPECT_TRUE(stdfs::exists(game / "versions/fabric-loader-0.15.0-1.20.1/fabric-loader-0.15.0-1.20.1.json"));
  EXPECT_EQ(usb_mods(pack), (std::map<std::string, std::string>{{"Alpha-2.jar", kUsbAlphaNew},
                                                                 {"beta-1.jar.disabled", kUsbBeta},
                                                                 {"compat.jar", kUsbCompat},
                                                                 {"dep-1.jar", kUsbDep},
                                                                 {"off.jar.disabled", "off"}}));
  const auto records = usb_ct::read_content_records(pack);
  ASSERT_TRUE(records.contains("mods/Alpha-2.jar"));
  EXPECT_EQ(records.at("mods/Alpha-2.jar").version_id, "A2");
  ASSERT_TRUE(records.contains("mods/dep-1.jar"));
  EXPECT_TRUE(records.at("mods/dep-1.jar").auto_dependency);
  const json history = json::parse(orvi_test::read_file(pack / "Orvi/history.json"));
  std::vector<std::pair<std::string, std::string>> entries;
  for (const auto& e : history) entries.emplace_back(e["action"], e["summary"]);
  EXPECT_EQ(entries, (std::vector<std::pair<std::string, std::string>>{{"update", "切换版本升级"}, {"install", "安装 Dep"}}))
      << history.dump();
  ASSERT_EQ(history[0]["changes"].size(), 1u);
  EXPECT_EQ(history[0]["changes"][0]["removed"]["fileName"], "Alpha-1.jar");
  json timeline = call(launcher, "content_timeline", {{"instanceId", "pack"}});
  bool node = false;
  for (const auto& e : timeline["entries"]) node = node || e["summary"] == "切换版本至 1.20.1 · Fabric 0.15.0";
  EXPECT_TRUE(node) << timeline.dump();

  // One click back: the mods as they were before the switch.
  EXPECT_GT(call(launcher, "content_restore_snapshot", {{"instanceId", "pack"}}).get<int>(), 0);
  EXPECT_EQ(usb_mods(pack), pack_mods);

  // As a copy: the source tree stays byte for byte, the copy is in the folder that was named.
  const stdfs::path twin = game / "instances/twin";
  const auto twin_before = orvi_test::tree(twin);
  json copy_options = in_place;
  copy_options["mode"] = "clone";
  json copy_choice = preview("twin", "t1");
  json copy_start = start(copy_choice, copy_options);
  ASSERT_TRUE(copy_start.contains("instanceId")) << copy_start.dump();
  const std::string copy_id = copy_start["instanceId"];
  EXPECT_NE(copy_id, "twin");
  json copied = orvi_test::wait_for_job(launcher, copy_start["jobId"].get<std::string>(), std::chrono::seconds(120));
  ASSERT_EQ(copied["state"], "succeeded") << copied.dump();
  EXPECT_EQ(copied["title"], "克隆并升级 Twin → 1.20.1 · Fabric 0.15.0");
  EXPECT_EQ(copied["instanceId"], copy_id);
  EXPECT_EQ(orvi_test::tree(twin), twin_before);
  const stdfs::path copy = game / "instances" / copy_id;
  const json copy_record = json::parse(orvi_test::read_file(copy / "Orvi/instance.json"));
  EXPECT_EQ(copy_record["name"], "Twin (1.20.1 Fabric)") << copy_record.dump();
  EXPECT_EQ(copy_record["gameVersion"], "1.20.1");
  EXPECT_EQ(copy_record["versionId"], "fabric-loader-0.15.0-1.20.1");
  EXPECT_EQ(usb_mods(copy), (std::map<std::string, std::string>{{"Alpha-2.jar", kUsbAlphaNew},
                                                                 {"beta-1.jar.disabled", kUsbBeta},
                                                                 {"compat.jar", kUsbCompat},
                                                                 {"dep-1.jar", kUsbDep},
                                                                 {"off.jar.disabled", "off"}}));
  EXPECT_FALSE(stdfs::exists(copy / "saves/World"));  // worlds were not asked for
  EXPECT_EQ(start(copy_choice, copy_options, 400)["code"], "upgrade.expired");
}

// A library the player switched off in the mods folder (the very file, and known as its project)
// is no dependency the game loads: the switch installs the new library beside it.
TEST(UpgradeSwitchBridge, ARequiredLibrarySwitchedOffIsInstalledAgain) {
  ORVI_SKIP_WITHOUT_TEST_SEAMS();
  orvi_test::FakeModrinthApi api;
  usb_serve_alpha_with_dep(api);
  UsbLoaderHosts hosts;
  orvi_test::RunningLauncher launcher(hosts.env(api.connect_to_env()), [](const stdfs::path& data) {
    const stdfs::path dir = data / "minecraft/instances/pack";
    orvi_test::write_instance_record(dir, "1.19.2", {"fabric", "0.15.0"}, "Pack");
    orvi_test::write_file(dir / "mods/Alpha-1.jar", kUsbAlphaOld);
    orvi_test::write_file(dir / "mods/dep-old.jar.disabled", kUsbDep);
    const auto dep = orvi_test::content_record("DDDD0001", "D1", "Dep", usb_ct::ContentSource::Modrinth);
    orvi_test::write_file(dir / "Orvi/content.json", usb_ct::content_records_text({{"mods/dep-old.jar", dep}}));
  });
  const stdfs::path pack = launcher.data_dir() / "minecraft/instances/pack";
  const json started = usb_switch_pack(launcher);
  ASSERT_TRUE(started.contains("jobId")) << started.dump();
  json done = orvi_test::wait_for_job(launcher, started["jobId"].get<std::string>(), std::chrono::seconds(120));
  ASSERT_EQ(done["state"], "succeeded") << done.dump();
  EXPECT_EQ(usb_mods(pack), (std::map<std::string, std::string>{{"Alpha-2.jar", kUsbAlphaNew},
                                                                 {"dep-1.jar", kUsbDep},
                                                                 {"dep-old.jar.disabled", kUsbDep}}));
  const auto labels = usb_step_labels(done);
  ASSERT_FALSE(labels.empty());
  EXPECT_EQ(labels.back(), "升级 1 个模组 · 补装 1 个前置") << done.dump();
}

// The versions a switch installed belong to no instance until its record is saved: cleaning
// unused versions while it waits for its mod downloads neither offers nor removes them.
TEST(UpgradeSwitchBridge, CleaningUnusedVersionsLeavesAHeldSwitchsVersions) {
  ORVI_SKIP_WITHOUT_TEST_SEAMS();
  orvi_test::FakeModrinthApi api;
  api.add_project({.id = "AAAA0001", .slug = "alpha", .title = "Alpha"});
  api.add_version(usb_version("AAAA0001", "A1", {"1.19.2"}, "Alpha-1.jar"), kUsbAlphaOld);
  api.add_version(usb_version("AAAA0001", "A2", {"1.20.1"}, "Alpha-2.jar"), kUsbAlphaNew);
  orvi_test::HeldRoute gate(std::chrono::seconds(60));
  api.server().route(orvi_test::kModrinthCdnHost, kUsbAlphaPath, gate.handler(FakeResponse::text(kUsbAlphaNew)));
  UsbLoaderHosts hosts;
  orvi_test::RunningLauncher launcher(hosts.env(api.connect_to_env()), [](const stdfs::path& data) {
    const stdfs::path dir = data / "minecraft/instances/pack";
    orvi_test::write_instance_record(dir, "1.19.2", {"fabric", "0.15.0"}, "Pack");
    orvi_test::write_file(dir / "mods/Alpha-1.jar", kUsbAlphaOld);
  });
  const stdfs::path versions = launcher.data_dir() / "minecraft/versions";
  const std::vector<std::string> ids = {"1.20.1", "fabric-loader-0.15.0-1.20.1"};
  const json started = usb_switch_pack(launcher);
  ASSERT_TRUE(started.contains("jobId")) << started.dump();
  ASSERT_TRUE(gate.wait_reached());
  for (const auto& id : ids) ASSERT_TRUE(stdfs::exists(versions / id / (id + ".json"))) << id;
  // While the switch holds `versions/`, no version is offered, and the answer says why.
  EXPECT_EQ(call(launcher, "storage_unused_versions", json::object(), 400)["code"], "storage.versions_busy");
  json cleaned = call(launcher, "storage_clean_unused_versions", {{"ids", ids}});
  EXPECT_EQ(cleaned["removedCount"], 0) << cleaned.dump();
  gate.release();

  json done = orvi_test::wait_for_job(launcher, started["jobId"].get<std::string>(), std::chrono::seconds(120));
  ASSERT_EQ(done["state"], "succeeded") << done.dump();
  for (const auto& id : ids) EXPECT_TRUE(stdfs::exists(versions / id / (id + ".json"))) << id;
  EXPECT_TRUE(stdfs::exists(versions / "1.20.1/1.20.1.jar"));
  // Once the record names them, they are in use.
  std::vector<std::string> offered;
  for (const auto& row : call(launcher, "storage_unused_versions", json::object()))
    if (std::find(ids.begin(), ids.end(), row["id"]) != ids.end()) offered.push_back(row["id"]);
  EXPECT_EQ(offered, std::vector<std::string>{});
}

TEST(UpgradeSwitchBridge, LinkedInstanceOnlyAsACopyAndAHandFetchedUpgradeThroughTheClaim) {
  ORVI_SKIP_WITHOUT_TEST_SEAMS();
  orvi_test::FakeModrinthApi api;
  api.add_project({.id = "AAAA0001", .slug = "alpha", .title = "Alpha"});
  api.add_version(usb_version("AAAA0001", "A1", {"1.19.2"}, "Alpha-1.jar"), kUsbAlphaOld);
  api.add_version(usb_version("AAAA0001", "A2", {"1.20.1"}, "Alpha-2.jar"), kUsbAlphaNew);
  // A CurseForge mod whose new file its author keeps for the browser. The instance has no record
  // of its installed file and Modrinth does not know it: it is found by its fingerprint.
  const std::string forty_old = "forty for 1.19.2", forty_new = "forty for 1.20.1";
  orvi_test::TempDir scratch;
  orvi_test::write_file(scratch.path() / "forty-1.jar", forty_old);
  const uint32_t forty_print = launcher_core::curseforge::curseforge_fingerprint(scratch.path() / "forty-1.jar").value();
  orvi_test::FakeCurseForgeApi cf;
  cf.add_mod({{"id", 40}, {"name", "Forty"}, {"classId", 6},
              {"links", {{"websiteUrl", "https://www.curseforge.com/minecraft/mc-mods/forty"}}},
              {"latestFilesIndexes", json::array({{{"gameVersion", "1.20.1"}, {"fileId", 401}, {"releaseType", 1},
                                                   {"modLoader", 4}}})}});
  cf.add_file({{"id", 400}, {"modId", 40}, {"displayName", "Forty 1"}, {"fileName", "forty-1.jar"},
               {"releaseType", 1}, {"fileLength", forty_old.size()}, {"gameVersions", json::array({"1.19.2", "Fabric"})},
               {"fileFingerprint", forty_print},
               {"hashes", json::array({{{"value", orvi_test::sha1_hex_of(forty_old)}, {"algo", 1}}})},
               {"dependencies", json::array()}, {"downloadUrl", nullptr}});
  cf.add_file({{"id", 401}, {"modId", 40}, {"displayName", "Forty 2"}, {"fileName", "forty-2.jar"},
               {"releaseType", 1}, {"fileLength", forty_new.size()}, {"gameVersions", json::array({"1.20.1", "Fabric"})},
               {"hashes", json::array({{{"value", orvi_test::sha1_hex_of(forty_new)}, {"algo", 1}}})},
               {"dependencies", json::array()}, {"downloadUrl", nullptr}});
  UsbLoaderHosts hosts;
  std::string connect = api.connect_to_env();
  for (const auto& c : cf.connect_to()) connect += "," + c.host + ":443:127.0.0.1:" + std::to_string(c.to_port);
  auto env = hosts.env(connect);
  env.emplace_back("QORN_CURSEFORGE_KEY", "k-switch");

  stdfs::path other;  // the other launcher's game folder of the linked instance
  orvi_test::RunningLauncher launcher(env, [&](const stdfs::path& data) {
    other = data.parent_path() / "other/.minecraft";
    const stdfs::path ext = data / "minecraft/instances/ext";
    orvi_test::write_file(ext / "Orvi/instance.json",
                          json{{"format", 2}, {"name", "Ext"}, {"gameVersion", "1.19.2"},
                               {"loader", {{"kind", "fabric"}, {"version", "0.15.0"}}}, {"createdAt", 1},
                               {"link", {{"root", other.string()}, {"version", "fabric-1.19.2"},
                                         {"gameDir", other.string()}, {"launcher", "official"}}}}
                              .dump());
    orvi_test::write_file(other / "mods/Alpha-1.jar", kUsbAlphaOld);
    orvi_test::write_file(other / "versions/fabric-1.19.2/fabric-1.19.2.json", "{}");
    const stdfs::path pack = data / "minecraft/instances/pack";
    orvi_test::write_instance_record(pack, "1.19.2", {"fabric", "0.15.0"});
    orvi_test::write_file(pack / "mods/forty-1.jar", forty_old);
  });
  const stdfs::path game = launcher.data_dir() / "minecraft";
  const json fabric = {{"kind", "fabric"}, {"version", "0.15.0"}};
  auto preview = [&](const std::string& id) {
    json choice = call(launcher, "instances_upgrade_preview",
                       {{"instanceId", id}, {"gameVersion", "1.20.1"}, {"loader", fabric}, {"requestId", nullptr}});
    EXPECT_TRUE(choice.contains("token")) << choice.dump();
    return choice;
  };
  json options = {{"mode", "inPlace"}, {"cloneName", "  Ext 新版  "}, {"includeWorlds", false},
                  {"updateMods", true}, {"disableIncompatible", false}};
  auto run = [&](const json& choice, const json& with) {
    json started = call(launcher, "instances_upgrade_start", {{"token", choice["token"]}, {"options", with}});
    EXPECT_TRUE(started.contains("jobId")) << started.dump();
    return std::pair{started, orvi_test::wait_for_job(launcher, started.value("jobId", ""), std::chrono::seconds(120))};
  };

  // The linked instance: in place is refused before anything changes; as a copy it goes.
  const auto other_before = orvi_test::tree(other);
  json linked_choice = preview("ext");
  EXPECT_EQ(linked_choice["preview"]["isLinked"], true);
  auto [refused_start, refused] = run(linked_choice, options);
  EXPECT_EQ(refused["state"], "failed") << refused.dump();
  EXPECT_EQ(refused["error"], "外部关联实例不能原地修改，请使用「复制并升级为 Orvi 实例」") << refused.dump();
  EXPECT_FALSE(stdfs::exists(game / "versions/fabric-loader-0.15.0-1.20.1"));  // nothing was installed
  options["mode"] = "clone";
  auto [copy_start, copied] = run(preview("ext"), options);
  ASSERT_EQ(copied["state"], "succeeded") << copied.dump();
  const std::string copy_id = copy_start["instanceId"];
  const stdfs::path copy = game / "instances" / copy_id;
  EXPECT_EQ(orvi_test::tree(other), other_before);
  const json copy_record = json::parse(orvi_test::read_file(copy / "Orvi/instance.json"));
  EXPECT_EQ(copy_record["name"], "Ext 新版") << copy_record.dump();
  EXPECT_FALSE(copy_record.contains("link") && !copy_record["link"].is_null()) << copy_record.dump();
  EXPECT_EQ(copy_record["gameVersion"], "1.20.1");
  EXPECT_EQ(usb_mods(copy), (std::map<std::string, std::string>{{"Alpha-2.jar", kUsbAlphaNew}}));

  // The hand-fetched file: the switch waits on its claim until the file is in the claim folder.
  orvi_test::TempDir downloads;
  json settings = call(launcher, "settings_get", json::object());
  settings["download"]["claimFolder"] = downloads.path().string();
  call(launcher, "settings_set", {{"settings", settings}});
  json pack_choice = preview("pack");
  ASSERT_EQ(pack_choice["preview"]["manualCount"], 1) << pack_choice.dump();
  bool by_print = false;
  for (const auto& r : cf.requests_to("api.curseforge.com"))
    by_print = by_print || (r.path == "/v1/fingerprints/432" && r.body.find(std::to_string(forty_print)) != std::string::npos);
  EXPECT_TRUE(by_print);
  orvi_test::EventStream events(launcher);
  options["mode"] = "inPlace";
  json started = call(launcher, "instances_upgrade_start", {{"token", pack_choice["token"]}, {"options", options}});
  ASSERT_TRUE(started.contains("jobId")) << started.dump();
  ASSERT_TRUE(events.wait_until(
      [](const auto& ev) {
        for (const auto& e : ev)
          if (e.name == "claim-updated") return true;
        return false;
      },
      std::chrono::seconds(60)));
  json open = call(launcher, "claim_list", json::object());
  ASSERT_EQ(open.size(), 1u) << open.dump();
  EXPECT_EQ(open[0]["title"], "版本切换补件 · Pack") << open.dump();
  orvi_test::write_file(downloads / "forty-2.jar", forty_new);
  json done = orvi_test::wait_for_job(launcher, started["jobId"].get<std::string>(), std::chrono::seconds(60));
  ASSERT_EQ(done["state"], "succeeded") << done.dump();
  const stdfs::path pack = game / "instances/pack";
  EXPECT_EQ(usb_mods(pack), (std::map<std::string, std::string>{{"forty-2.jar", forty_new}}));
  const auto records = usb_ct::read_content_records(pack);
  ASSERT_TRUE(records.contains("mods/forty-2.jar"));
  EXPECT_EQ(records.at("mods/forty-2.jar").version_id, "401");
  EXPECT_EQ(done["steps"].back()["label"], "升级 1 个模组") << done.dump();
}

TEST(UpgradeSwitchBridge, TheSwitchedInstanceLaunches) {
  ORVI_SKIP_WITHOUT_TEST_SEAMS();
  if (!orvi_test::fake_game()) GTEST_SKIP() << "no JDK";
  const auto fakes = orvi_test::start_play_fakes();
  ASSERT_TRUE(fakes);
  orvi_test::RunningLauncher launcher(fakes->env, [](const stdfs::path& data) {
    const stdfs::path dir = data / "minecraft/instances/pack";
    orvi_test::write_instance_record(dir, orvi_test::kModernId);
    orvi_test::write_file(dir / "mods/a.jar", "A");
  });
  const stdfs::path dir = launcher.data_dir() / "minecraft/instances/pack";
  orvi_test::EventStream stream(launcher);
  ASSERT_EQ(call(launcher, "accounts_microsoft_login", json::object())["accounts"].size(), 1u);

  json choice = call(launcher, "instances_upgrade_preview",
                     {{"instanceId", "pack"}, {"gameVersion", orvi_test::kFakeGameId}, {"loader", nullptr}, {"requestId", nullptr}});
  ASSERT_TRUE(choice.contains("token")) << choice.dump();
  json started = call(launcher, "instances_upgrade_start",
                      {{"token", choice["token"]},
                       {"options", {{"mode", "inPlace"}, {"includeWorlds", false}, {"updateMods", true}, {"disableIncompatible", true}}}});
  ASSERT_TRUE(started.contains("jobId")) << started.dump();
  json job = orvi_test::wait_for_job(launcher, started["jobId"].get<std::string>(), std::chrono::seconds(120));
  ASSERT_EQ(job["state"], "succeeded") << job.dump();
  const json record = json::parse(orvi_test::read_file(dir / "Orvi/instance.json"));
  EXPECT_EQ(record["gameVersion"], orvi_test::kFakeGameId);
  EXPECT_EQ(record["versionId"], orvi_test::kFakeGameId);
  EXPECT_TRUE(stdfs::exists(dir / "mods/a.jar.disabled"));

  orvi_test::write_file(dir / "fake-game-mode.txt", "exit");
  EXPECT_TRUE(call(launcher, "launch_start", {{"instanceId", "pack"}}).is_null());
  EXPECT_TRUE(stream.wait_until(
      [](const std::vector<orvi_test::EventStream::Event>& events) {
        for (const auto& e : events)
          if (e.name == "session-updated" && json::parse(e.data)["state"]["kind"] == "exited") return true;
        return false;
      },
      std::chrono::seconds(120)));
}

TEST(UpgradeSwitchBridge, AFailedRecordWriteLeavesThePatches) {
  ORVI_SKIP_WITHOUT_TEST_SEAMS();
  orvi_test::FakeModrinthApi api;
  UsbLoaderHosts hosts;
  auto env = hosts.env(api.connect_to_env());
  env.emplace_back("ORVI_TEST_FAIL_UPGRADE_RECORD", "1");
  const std::string patches = R"({"format":1,"patches":[]})";
  orvi_test::RunningLauncher launcher(env, [&](const stdfs::path& data) {
    const stdfs::path dir = data / "minecraft/instances/patched";
    orvi_test::write_instance_record(dir, "1.19.2", {"fabric", "0.15.0"}, "Patched");
    orvi_test::write_file(dir / "Orvi/patches.json", patches);
  });
  const stdfs::path dir = launcher.data_dir() / "minecraft/instances/patched";
  const std::string before = orvi_test::read_file(dir / "Orvi/instance.json");
  // Leaving the loader for the plain game is the change that drops the patches once the record is
  // written; the record write fails, so they stay with the record that needs them.
  json choice = call(launcher, "instances_upgrade_preview",
                     {{"instanceId", "patched"}, {"gameVersion", "1.20.1"}, {"loader", nullptr}, {"requestId", nullptr}});
  ASSERT_TRUE(choice.contains("token")) << choice.dump();
  json started = call(launcher, "instances_upgrade_start",
                      {{"token", choice["token"]},
                       {"options", {{"mode", "inPlace"}, {"cloneName", nullptr}, {"includeWorlds", false},
                                    {"updateMods", true}, {"disableIncompatible", true}}}});
  ASSERT_TRUE(started.contains("jobId")) << started.dump();
  json failed = orvi_test::wait_for_job(launcher, started["jobId"].get<std::string>(), std::chrono::seconds(120));
  EXPECT_EQ(failed["state"], "failed") << failed.dump();
  EXPECT_EQ(failed["error"], "实例设置保存失败") << failed.dump();
  ASSERT_FALSE(failed["steps"].empty()) << failed.dump();
  EXPECT_EQ(failed["steps"].back()["label"], "保存实例配置") << failed.dump();  // it stopped at the record
  EXPECT_EQ(orvi_test::read_file(dir / "Orvi/patches.json"), patches);
  EXPECT_EQ(orvi_test::read_file(dir / "Orvi/instance.json"), before);
}

// The copy of a switch into a copy fails itself (it throws where it begins): the job ends with the
// instance error carrying that failure's text, and the source stays as it was.
TEST(UpgradeSwitchBridge, ACopyThatFailsItselfEndsTheSwitchWithItsText) {
  ORVI_SKIP_WITHOUT_TEST_SEAMS();
  orvi_test::FakeModrinthApi api;
  usb_serve_alpha_with_dep(api);
  UsbLoaderHosts hosts;
  auto env = hosts.env(api.connect_to_env());
  env.emplace_back("ORVI_TEST_STEP_FAULTS", "upgrade-copy");
  orvi_test::RunningLauncher launcher(env, usb_write_alpha_pack);
  const stdfs::path instances = launcher.data_dir() / "minecraft/instances";
  const auto before = orvi_test::tree(instances / "pack");
  const json started = usb_switch_pack(launcher, "clone");
  ASSERT_TRUE(started.contains("jobId")) << started.dump();
  const json job = orvi_test::wait_for_job(launcher, started["jobId"].get<std::string>(), std::chrono::seconds(120));
  EXPECT_EQ(job["state"], "failed") << job.dump();
  EXPECT_EQ(job["error"], "step fault") << job.dump();
  ASSERT_TRUE(job["errorText"].is_object()) << job.dump();
  EXPECT_EQ(job["errorText"]["key"], "error.backend.instance.failed") << job.dump();
  EXPECT_EQ(orvi_test::english_text(launcher_core::LocalText{job["errorText"]["key"].get<std::string>(), {}}),
            "The instance could not be read or changed.");
  EXPECT_EQ(orvi_test::tree(instances / "pack"), before);
  EXPECT_EQ(std::distance(stdfs::directory_iterator(instances), stdfs::directory_iterator()), 1);
}

// A kill after the switch saved its record, before its timeline node or once it ran to its end
// before the end was saved: the next start has the node the finished switch writes, and the job
// reads done with no retry offered, also when a change of the instance comes before the start-up
// recovery reaches it.
TEST(UpgradeSwitchBridge, ASwitchKilledOnceItsRecordIsSavedReadsDoneWithTheFinishedTimeline) {
  ORVI_SKIP_WITHOUT_TEST_SEAMS();
  struct Case {
    const char* kill_at;
    bool change_first;  // a mod switched off before the recovery reaches the instance
  };
  std::vector<std::string> finished;
  for (const auto [kill_at, change_first] : {Case{"", false}, Case{"switch-node-pending", false},
                                             Case{"job-ending:instance-upgrade", false}, Case{"switch-node-pending", true}}) {
    SCOPED_TRACE(std::string(kill_at) + (change_first ? " +change" : ""));
    orvi_test::FakeModrinthApi api;
    usb_serve_alpha_with_dep(api);
    UsbLoaderHosts hosts;
    auto env = hosts.env(api.connect_to_env());
    orvi_test::TempDir gates;
    orvi_test::HeldKill kill(gates.path(), kill_at);
    if (*kill_at != '\0')
      for (auto& variable : kill.env()) env.push_back(std::move(variable));
    orvi_test::FifoGate recovery(gates / "recovery");
    orvi_test::RunningLauncher launcher(env, usb_write_alpha_pack);
    const orvi_test::FifoGate::OpenOnExit open_recovery{recovery};
    const json started = usb_switch_pack(launcher);
    ASSERT_TRUE(started.contains("jobId")) << started.dump();
    const std::string job_id = started["jobId"];
    if (*kill_at != '\0') {
      ASSERT_TRUE(kill.kill_once_saved(launcher, job_id, std::chrono::seconds(120)));
      launcher.start_again({{"ORVI_TEST_KILL_AT", ""},
                            {"ORVI_TEST_HOLD_CONTENT_RECOVERY", change_first ? recovery.path().string() : ""}});
      if (change_first) {
        // The player's one switch: it waits for the start's own short work on the folder (the
        // worlds' tidy takes its turn for a moment), where a batch would be refused as busy.
        EXPECT_TRUE(call(launcher, "content_set_enabled",
                         {{"instanceId", "pack"}, {"kind", "mod"}, {"fileName", "compat.jar"}, {"enabled", false}})
                        .is_null());
        recovery.open();
      }
      (void)call(launcher, "content_recovered", json::object());  // the start-up recovery has run
    }
    const json job = orvi_test::wait_for_job(launcher, job_id, std::chrono::seconds(120));
    EXPECT_EQ(job["state"], "succeeded") << job.dump();
    if (*kill_at != '\0') {
      EXPECT_EQ(job["retryable"], false) << job.dump();
      EXPECT_EQ(launcher.invoke("jobs_retry", json{{"id", job_id}}.dump()).first, 400);
    }
    const stdfs::path pack = launcher.data_dir() / "minecraft/instances/pack";
    const std::string compat = change_first ? "compat.jar.disabled" : "compat.jar";
    EXPECT_EQ(usb_mods(pack), (std::map<std::string, std::string>{
                                  {"Alpha-2.jar", kUsbAlphaNew}, {compat, kUsbCompat}, {"dep-1.jar", kUsbDep}}));
    auto summaries = usb_timeline_summaries(launcher);
    ASSERT_FALSE(summaries.empty()) << call(launcher, "content_timeline", {{"instanceId", "pack"}}).dump();
    if (change_first) {
      EXPECT_EQ(summaries.front(), "停用 compat");
      summaries.erase(summaries.begin());
    }
    EXPECT_EQ(summaries.front(), "切换版本至 1.20.1 · Fabric 0.15.0");
    EXPECT_EQ(call(launcher, "content_timeline", {{"instanceId", "pack"}})["hasUnsavedChanges"], false);
    EXPECT_FALSE(stdfs::exists(pack / "Orvi/timeline-pending.txt"));
    EXPECT_FALSE(stdfs::exists(pack / "Orvi/job-notes"));
    // The nodes as the timeline keeps them, newest first (the view orders nodes of one
    // millisecond as they were written, so two quick captures may show either way round).
    std::vector<std::string> nodes;
    for (const auto& n : json::parse(orvi_test::read_file(pack / "Orvi/timeline.json")))
      nodes.insert(nodes.begin(), n["summary"]);
    if (change_first) nodes.erase(nodes.begin());
    if (*kill_at == '\0') finished = nodes;
    else EXPECT_EQ(nodes, finished);
  }
}

// A switch into a copy, killed once the copy's record names the new version (before the job's
// end is saved), reads done after the restart: its retry is refused and makes no second copy.
TEST(UpgradeSwitchBridge, ASwitchIntoACopyKilledOnceItsRecordIsSavedReadsDone) {
  ORVI_SKIP_WITHOUT_TEST_SEAMS();
  orvi_test::FakeModrinthApi api;
  usb_serve_alpha_with_dep(api);
  UsbLoaderHosts hosts;
  auto env = hosts.env(api.connect_to_env());
  orvi_test::TempDir gates;
  orvi_test::HeldKill kill(gates.path(), "job-ending:instance-upgrade");
  for (auto& variable : kill.env()) env.push_back(std::move(variable));
  orvi_test::RunningLauncher launcher(env, usb_write_alpha_pack);
  const json started = usb_switch_pack(launcher, "clone");
  ASSERT_TRUE(started.contains("jobId") && started.contains("instanceId")) << started.dump();
  const std::string job_id = started["jobId"], copy_id = started["instanceId"];
  ASSERT_TRUE(kill.kill_once_saved(launcher, job_id, std::chrono::seconds(120)));
  launcher.start_again({{"ORVI_TEST_KILL_AT", ""}});
  (void)call(launcher, "content_recovered", json::object());  // the start-up recovery has run

  const json job = orvi_test::wait_for_job(launcher, job_id, std::chrono::seconds(120));
  EXPECT_EQ(job["state"], "succeeded") << job.dump();
  EXPECT_EQ(job["retryable"], false) << job.dump();
  EXPECT_EQ(launcher.invoke("jobs_retry", json{{"id", job_id}}.dump()).first, 400);
  const stdfs::path instances = launcher.data_dir() / "minecraft/instances";
  EXPECT_EQ(std::distance(stdfs::directory_iterator(instances), stdfs::directory_iterator()), 2);
  const json record = json::parse(orvi_test::read_file(instances / copy_id / "Orvi/instance.json"));
  EXPECT_EQ(record["gameVersion"], "1.20.1") << record.dump();
  EXPECT_FALSE(stdfs::exists(instances / copy_id / "Orvi/job-notes"));
}

// A mod the player removes after the check and before the switch is left out and named; the
// switch goes through.
TEST(UpgradeSwitchBridge, AModRemovedAfterTheCheckIsLeftOutAndNamed) {
  ORVI_SKIP_WITHOUT_TEST_SEAMS();
  orvi_test::FakeModrinthApi api;
  usb_serve_alpha_with_dep(api);
  api.add_project({.id = "GGGG0001", .slug = "gamma", .title = "Gamma"});
  api.add_version(usb_version("GGGG0001", "G1", {"1.19.2"}, "Gamma-1.jar"), "gamma old");
  api.add_version(usb_version("GGGG0001", "G2", {"1.20.1"}, "Gamma-2.jar"), "gamma new");
  UsbLoaderHosts hosts;
  orvi_test::RunningLauncher launcher(hosts.env(api.connect_to_env()), [](const stdfs::path& data) {
    usb_write_alpha_pack(data);
    orvi_test::write_file(data / "minecraft/instances/pack/mods/Gamma-1.jar", "gamma old");
    // Alpha was installed by the launcher: its record carries its title.
    const auto alpha = orvi_test::content_record("AAAA0001", "A1", "Alpha", usb_ct::ContentSource::Modrinth);
    orvi_test::write_file(data / "minecraft/instances/pack/Orvi/content.json",
                          usb_ct::content_records_text({{"mods/Alpha-1.jar", alpha}}));
  });
  const json fabric = {{"kind", "fabric"}, {"version", "0.15.0"}};
  json choice = call(launcher, "instances_upgrade_preview",
                     {{"instanceId", "pack"}, {"gameVersion", "1.20.1"}, {"loader", fabric}, {"requestId", "r1"}});
  ASSERT_TRUE(choice.contains("token")) << choice.dump();
  EXPECT_TRUE(call(launcher, "content_remove", {{"instanceId", "pack"}, {"kind", "mod"}, {"fileName", "Alpha-1.jar"}})
                  .is_null());
  const json options = {{"mode", "inPlace"}, {"cloneName", nullptr}, {"includeWorlds", false},
                        {"updateMods", true}, {"disableIncompatible", true}};
  const json started = call(launcher, "instances_upgrade_start", {{"token", choice["token"]}, {"options", options}});
  ASSERT_TRUE(started.contains("jobId")) << started.dump();
  const json done = orvi_test::wait_for_job(launcher, started["jobId"].get<std::string>(), std::chrono::seconds(120));
  ASSERT_EQ(done["state"], "succeeded") << done.dump();
  const stdfs::path pack = launcher.data_dir() / "minecraft/instances/pack";
  EXPECT_EQ(usb_mods(pack), (std::map<std::string, std::string>{{"Gamma-2.jar", "gamma new"}, {"compat.jar", kUsbCompat}}));
  const auto labels = usb_step_labels(done);
  ASSERT_FALSE(labels.empty());
  EXPECT_EQ(labels.back(), "升级 1 个模组 · 没有升级检查后被移除或改动的 Alpha") << done.dump();
  EXPECT_EQ(done["steps"].back()["text"]["args"]["names"], "Alpha") << done.dump();
}
