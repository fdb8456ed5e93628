// Modpack export through the real launcher against the platform fakes: the preview of an
// instance, the background link match (Modrinth by SHA-1, CurseForge by fingerprint), the export
// in all four formats after the save dialog (a stand-in zenity), each archive read back through
// our own import, showing the written file (a stand-in xdg-open), and the session's refusals.
#include <gtest/gtest.h>


#include <nlohmann/json.hpp>

#include <zip.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <future>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "core/curseforge/fingerprint.h"
#include "core/modpack/curseforge_pack.h"
#include "core/modpack/mmc_pack_reader.h"
#include "core/modpack/modrinth_pack.h"
#include "core/saves/world_fixture.h"
#include "fakes/curseforge_api.h"
#include "fakes/modrinth_api.h"
#include "fakes/test_ca.h"
#include "orvi_test_paths.h"
#include "support/held_kill.h"
#include "support/desktop_stand_ins.h"
#include "support/instance_record.h"
#include "support/running_launcher.h"

namespace stdfs = std::filesystem;
using json = nlohmann::json;
using launcher_core::instance::LoaderKind;
using launcher_core::instance::LoaderRef;

namespace {

// The bytes of one entry of a zip archive (empty when it has none of that name).
std::string zip_entry_text(const stdfs::path& archive, const std::string& name) {
  int error = 0;
  zip_t* z = zip_open(archive.c_str(), ZIP_RDONLY, &error);
  if (!z) return {};
  std::string out;
  zip_stat_t st;
  if (zip_stat(z, name.c_str(), 0, &st) == 0) {
    if (zip_file_t* f = zip_fopen(z, name.c_str(), 0)) {
      out.resize(st.size);
      if (zip_fread(f, out.data(), st.size) != static_cast<zip_int64_t>(st.size)) out.clear();
      zip_fclose(f);
    }
  }
  zip_close(z);
  return out;
}

std::set<std::string> relative_paths(const std::vector<launcher_core::modpack::OverrideEntry>& entries) {
  std::set<std::string> out;
  for (const auto& e : entries) out.insert(e.rel_path);
  return out;
}

}  // namespace

TEST(ExportBridge, PreviewMatchExportFourFormatsAndReveal) {
  ORVI_SKIP_WITHOUT_TEST_SEAMS();
  orvi_test::FakeModrinthApi mr;
  orvi_test::FakeCurseForgeApi cf;
  mr.add_project({.id = "AAAA0001", .slug = "linked", .title = "Linked"});
  mr.add_version(orvi_test::FakeModrinthApi::version("AAAA0001", "VVVV0001", {"fabric"}, {"1.20.1"}), "modrinth mod bytes");

  orvi_test::TempDir tools;
  const stdfs::path pick = tools / "pick";
  const stdfs::path opened = tools / "opened";
  orvi_test::write_dialog_stand_in(tools / "bin", pick);
  orvi_test::write_opener_stand_in(tools / "bin", opened);
  std::string connect = mr.connect_to_env();
  for (const auto& c : cf.connect_to()) connect += "," + c.host + ":443:127.0.0.1:" + std::to_string(c.to_port);

  stdfs::path dir;
  orvi_test::RunningLauncher launcher(
      {{"ORVI_TEST_CA_FILE", orvi_test::TestCa::shared().ca_file().string()},
       {"ORVI_TEST_CONNECT_TO", connect},
       {"QORN_CURSEFORGE_KEY", "k-test-0123456789"},
       {"PATH", (tools / "bin").string() + ":/usr/bin:/bin"}},
      [&](const stdfs::path& data) {
        dir = data / "minecraft/instances/pack";
        orvi_test::write_instance_record(dir, "1.20.1", {"fabric", "0.15.11"});
        orvi_test::write_file(dir / "mods/linked.jar", "modrinth mod bytes");
        orvi_test::write_file(dir / "mods/cf.jar", "curseforge mod bytes");
        orvi_test::write_file(dir / "mods/own.jar", "own mod bytes");
        orvi_test::write_file(dir / "config/own.toml", "key = 1");
        orvi_test::write_file(dir / "options.txt", "lang:en_us");
        orvi_test::write_file(dir / "servers.dat", "private");
      });
  const uint32_t fp = launcher_core::curseforge::curseforge_fingerprint(dir / "mods/cf.jar").value();
  cf.add_mod({{"id", 10}, {"name", "Curse Mod"}, {"authors", {{{"name", "Ann"}}}},
              {"links", {{"websiteUrl", "https://www.curseforge.com/cf"}}}});
  cf.add_file({{"id", 100}, {"modId", 10}, {"displayName", "cf 1.0"}, {"fileName", "cf.jar"}, {"fileFingerprint", fp}});

  // The preview: grouped, private files not pre-selected, a token for the session.
  json choice = orvi_test::call(launcher, "instances_export_preview", {{"instanceId", "pack"}});
  const std::string token = choice["token"];
  EXPECT_EQ(token.size(), 32u);
  EXPECT_EQ(choice["preview"]["loader"], "Fabric 0.15.11");
  EXPECT_EQ(choice["preview"]["curseforgeAvailable"], true);
  std::vector<std::string> selected;
  for (const auto& item : choice["preview"]["items"]) {
    if (item["key"] == "servers.dat") {
      EXPECT_EQ(item["group"], "privacy");
      EXPECT_EQ(item["defaultOn"], false);
    }
    if (item["defaultOn"] == true) selected.push_back(item["key"]);
  }
  EXPECT_EQ(selected.size(), 5u) << choice;

  json report = orvi_test::call(launcher, "instances_export_match", {{"token", token}});
  EXPECT_EQ(report, (json{{"modrinthLinked", {"mods/linked.jar"}}, {"curseforgeLinked", {"mods/cf.jar"}},
                          {"modrinthError", nullptr}, {"curseforgeError", nullptr}}));

  // Closing the save dialog exports nothing and keeps the session.
  json options = {{"format", "modrinth"}, {"name", "Shared"}, {"version", "2.0"}, {"selectedKeys", selected}};
  EXPECT_TRUE(orvi_test::call(launcher, "instances_export", {{"instanceId", "pack"}, {"token", token}, {"options", options}})
                  .is_null());

  const stdfs::path out = tools / "out";
  stdfs::create_directories(out);
  auto export_as = [&](const std::string& format, const std::string& chosen, const json& session) {
    orvi_test::write_file(pick, (out / chosen).string() + "\n");
    json o = options;
    o["format"] = format;
    json id = orvi_test::call(launcher, "instances_export", {{"instanceId", "pack"}, {"token", session}, {"options", o}});
    EXPECT_TRUE(id.is_string()) << id;
    json row = orvi_test::wait_for_job(launcher, id.is_string() ? id.get<std::string>() : "");
    EXPECT_EQ(row["state"], "succeeded") << row;
    return id.is_string() ? id.get<std::string>() : std::string();
  };

  // Modrinth with the matched session: the linked mod is a download, the rest is carried.
  const std::string mr_job = export_as("modrinth", "shared.zip", token);
  const stdfs::path mrpack = out / "shared.zip.mrpack";
  auto mr_plan = launcher_core::modpack::read_modrinth_pack(mrpack);
  ASSERT_TRUE(mr_plan) << mr_plan.error().to_string();
  EXPECT_EQ(mr_plan->preview.loader, (LoaderRef{LoaderKind::Fabric, "0.15.11"}));
  ASSERT_EQ(mr_plan->downloads.size(), 1u);
  EXPECT_EQ(mr_plan->downloads[0].path, "mods/linked.jar");
  EXPECT_EQ(relative_paths(mr_plan->overrides),
            (std::set<std::string>{"config/own.toml", "mods/cf.jar", "mods/own.jar", "options.txt"}));

  // The session was taken: matching it again finds nothing.
  json expired = orvi_test::call(launcher, "instances_export_match", {{"token", token}}, 400);
  EXPECT_EQ(expired["code"], "export.expired") << expired;

  // Without a session the job scans and matches by itself.
  export_as("curseForge", "cf", nullptr);
  auto cf_pack = launcher_core::modpack::curseforge::read_curseforge_manifest(out / "cf.zip");
  ASSERT_TRUE(cf_pack) << cf_pack.error().to_string();
  ASSERT_EQ(cf_pack->manifest.files.size(), 1u);
  EXPECT_EQ(cf_pack->manifest.files[0].project_id, 10u);
  EXPECT_EQ(cf_pack->loader, (LoaderRef{LoaderKind::Fabric, "0.15.11"}));

  export_as("multiMc", "mmc.zip", nullptr);
  auto mmc = launcher_core::modpack::read_mmc_pack(out / "mmc.zip");
  ASSERT_TRUE(mmc) << mmc.error().to_string();
  EXPECT_EQ(mmc->preview.loader, (LoaderRef{LoaderKind::Fabric, "0.15.11"}));
  EXPECT_EQ(relative_paths(mmc->overrides), (std::set<std::string>{"config/own.toml", "mods/cf.jar", "mods/linked.jar",
                                                                    "mods/own.jar", "options.txt"}));

  export_as("fullOffline", "full.zip", nullptr);
  auto full = launcher_core::modpack::read_modrinth_pack(out / "full.zip");
  ASSERT_TRUE(full) << full.error().to_string();
  EXPECT_TRUE(full->downloads.empty());
  EXPECT_EQ(relative_paths(full->overrides), relative_paths(mmc->overrides));

  // Showing the file opens its folder; an unknown job has no file.
  EXPECT_TRUE(orvi_test::call(launcher, "instances_reveal_export", {{"jobId", mr_job}}).is_null());
  EXPECT_EQ(orvi_test::read_file(opened), out.string() + "\n");
  EXPECT_EQ(orvi_test::call(launcher, "instances_reveal_export", {{"jobId", "nope"}}, 400)["code"], "export.not_found");
  stdfs::remove(mrpack);
  EXPECT_EQ(orvi_test::call(launcher, "instances_reveal_export", {{"jobId", mr_job}}, 400)["code"], "export.reveal_failed");

  // A discarded session is gone; discarding twice is no error.
  const std::string second = orvi_test::call(launcher, "instances_export_preview", {{"instanceId", "pack"}})["token"];
  EXPECT_NE(second, token);
  EXPECT_TRUE(orvi_test::call(launcher, "instances_export_discard", {{"token", second}}).is_null());
  EXPECT_TRUE(orvi_test::call(launcher, "instances_export_discard", {{"token", second}}).is_null());
  EXPECT_EQ(orvi_test::call(launcher, "instances_export_match", {{"token", second}}, 400)["code"], "export.expired");
  EXPECT_EQ(orvi_test::call(launcher, "instances_export_preview", {{"instanceId", "gone"}}, 400)["code"],
            "instance.not_found");
}

// An export reads the instance until its archive is written: a content change and a world restore
// meanwhile are refused with words that name the export, a content install waits for it (the
// archive keeps the bytes the export scanned), and all of them go ahead once the export has ended.
TEST(ExportBridge, AnExportHoldsOffContentChangesAndWorldRestores) {
  ORVI_SKIP_WITHOUT_TEST_SEAMS();
  orvi_test::FakeModrinthApi mr;
  // A version whose file has the name of the instance's own mod, with other bytes.
  mr.add_project({.id = "DDDD0004", .slug = "own", .title = "Own"});
  auto own = orvi_test::FakeModrinthApi::version("DDDD0004", "VVVV0004", {"fabric"}, {"1.20.1"});
  own.files[0].filename = "own.jar";
  mr.add_version(own, "newer own mod bytes");
  // Once armed, the export's link match waits here: the export is running until the test lets it go on.
  std::promise<void> asked, answer;
  auto armed = std::make_shared<std::atomic<bool>>(false);
  auto asked_once = std::make_shared<std::once_flag>();
  auto go_on = answer.get_future().share();
  mr.server().route(orvi_test::kModrinthApiHost, "/v2/version_files",
                    [&, armed, asked_once, go_on](const orvi_test::RecordedRequest&) {
                      if (!armed->load()) return orvi_test::FakeResponse::text("{}");
                      std::call_once(*asked_once, [&] { asked.set_value(); });
                      go_on.wait_for(std::chrono::seconds(60));  // a bound against a hang only
                      return orvi_test::FakeResponse::text("{}");
                    });
  orvi_test::TempDir tools;
  const stdfs::path pick = tools / "pick";
  orvi_test::write_dialog_stand_in(tools / "bin", pick);
  orvi_test::RunningLauncher launcher(
      {{"ORVI_TEST_CA_FILE", orvi_test::TestCa::shared().ca_file().string()},
       {"ORVI_TEST_CONNECT_TO", mr.connect_to_env()},
       {"PATH", (tools / "bin").string() + ":/usr/bin:/bin"}},
      [&](const stdfs::path& data) {
        const stdfs::path dir = data / "minecraft/instances/pack";
        orvi_test::write_instance_record(dir, "1.20.1", {"fabric", "0.15.11"});
        orvi_test::write_file(dir / "mods/own.jar", "own mod bytes");
        orvi_test::worlds::make_world(dir, "home", "Home", "chunks v1");
      });
  const stdfs::path own_jar = launcher.data_dir() / "minecraft/instances/pack/mods/own.jar";
  const json world = {{"instanceId", "pack"}, {"folder", "home"}};
  json backup = orvi_test::wait_for_job(launcher, orvi_test::call(launcher, "backups_create", world).get<std::string>());
  ASSERT_EQ(backup["state"], "succeeded") << backup;
  json restore = world;
  restore["backupId"] = orvi_test::call(launcher, "backups_list", world)[0]["id"];
  const json plan = orvi_test::call(launcher, "content_resolve",
                                    {{"instanceId", "pack"}, {"projectId", "DDDD0004"}, {"kind", "mod"}, {"source", "modrinth"}});
  ASSERT_EQ(plan.size(), 1u) << plan;

  armed->store(true);
  orvi_test::write_file(pick, (tools / "shared.mrpack").string() + "\n");
  const json options = {{"format", "modrinth"}, {"name", "Shared"}, {"version", "1"}, {"selectedKeys", {"mods/own.jar"}}};
  json job = orvi_test::call(launcher, "instances_export", {{"instanceId", "pack"}, {"token", nullptr}, {"options", options}});
  ASSERT_TRUE(job.is_string()) << job;
  ASSERT_EQ(asked.get_future().wait_for(std::chrono::seconds(60)), std::future_status::ready);

  const json remove = {{"instanceId", "pack"}, {"kind", "mod"}, {"fileName", "own.jar"}};
  for (const auto& [command, args] : {std::pair<std::string, json>{"content_remove", remove}, {"backups_restore", restore}}) {
    json refused = orvi_test::call(launcher, command, args, 400);
    EXPECT_EQ(refused["code"], "instance.busy") << command << ": " << refused;
    EXPECT_NE(refused["message"].get<std::string>().find("正在导出"), std::string::npos) << refused;
    // Every language names the export: the refusal carries the export job's title.
    EXPECT_EQ(refused["args"]["context"], "job") << command << ": " << refused;
    EXPECT_EQ(refused["args"]["jobKey"], "jobText.title.exportPack") << command << ": " << refused;
  }
  // An install starts, and waits for the export before it places its file.
  json install = orvi_test::call(launcher, "content_install", {{"instanceId", "pack"}, {"plan", plan}});
  ASSERT_TRUE(install.is_string()) << install;
  EXPECT_EQ(orvi_test::read_file(own_jar), "own mod bytes");

  answer.set_value();
  json row = orvi_test::wait_for_job(launcher, job.get<std::string>());
  EXPECT_EQ(row["state"], "succeeded") << row;
  EXPECT_EQ(zip_entry_text(tools / "shared.mrpack", "overrides/mods/own.jar"), "own mod bytes");
  EXPECT_EQ(orvi_test::wait_for_job(launcher, install.get<std::string>())["state"], "succeeded");
  EXPECT_EQ(orvi_test::read_file(own_jar), "newer own mod bytes");
  EXPECT_TRUE(orvi_test::call(launcher, "content_remove", remove).is_null());
  EXPECT_EQ(orvi_test::wait_for_job(launcher, orvi_test::call(launcher, "backups_restore", restore).get<std::string>())["state"],
            "succeeded");
}

// A kill once the archive is in place and before the job's end: the next start finds the export
// done, its job reads so and offers no retry.
TEST(ExportBridge, AnExportKilledOnceItsArchiveIsWrittenReadsDone) {
  ORVI_SKIP_WITHOUT_TEST_SEAMS();
  orvi_test::TempDir tools;
  const stdfs::path pick = tools / "pick";
  orvi_test::write_dialog_stand_in(tools / "bin", pick);
  orvi_test::write_file(pick, (tools / "shared.zip").string() + "\n");
  orvi_test::HeldKill kill(tools.path(), "export-written");
  auto env = kill.env();
  env.emplace_back("PATH", (tools / "bin").string() + ":/usr/bin:/bin");
  orvi_test::RunningLauncher launcher(env, [](const stdfs::path& data) {
    const stdfs::path dir = data / "minecraft/instances/pack";
    orvi_test::write_instance_record(dir, "1.20.1", {"fabric", "0.15.11"});
    orvi_test::write_file(dir / "mods/own.jar", "own mod bytes");
  });
  const json options = {{"format", "multiMc"}, {"name", "Shared"}, {"version", "1"}, {"selectedKeys", {"mods/own.jar"}}};
  json job_id = orvi_test::call(launcher, "instances_export", {{"instanceId", "pack"}, {"token", nullptr}, {"options", options}});
  ASSERT_TRUE(job_id.is_string()) << job_id;
  ASSERT_TRUE(kill.kill_once_saved(launcher, job_id.get<std::string>(), std::chrono::seconds(60)));
  ASSERT_TRUE(stdfs::is_regular_file(tools / "shared.zip"));

  launcher.start_again({{"ORVI_TEST_KILL_AT", ""}});
  // The start settles the job in the background: it reads interrupted until then.
  json row;
  (void)orvi_test::comes_within([&] {
    row = orvi_test::wait_for_job(launcher, job_id.get<std::string>());
    return !row.is_object() || row["state"] != "interrupted";
  }, std::chrono::seconds(30));
  EXPECT_EQ(row["state"], "succeeded") << row;
  EXPECT_EQ(row["retryable"], false) << row;
  // The note goes once the job's settled end is saved, just after the row reads so.
  const stdfs::path running = launcher.data_dir() / "exports-running";
  EXPECT_TRUE(orvi_test::comes_within([&] {
    return !stdfs::exists(running) || stdfs::directory_iterator(running) == stdfs::directory_iterator();
  }, std::chrono::seconds(30)));
}
