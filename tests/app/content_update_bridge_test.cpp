// Updating content through the real launcher against the fakes of both platforms: the check of
// each kind, then one update job over a switched-off Modrinth mod, the selected CurseForge shader
// pack, a Modrinth resource pack in the middle of the game's list and a locked mod. A journal that
// fails at the replacement leaves every old file; the update then keeps the disabled state, the
// shader selection, the pack's position and leaves the locked mod alone; a switch of the locked
// mod goes ahead and its lock follows it; the task center's retry runs the failed update again;
// `content_rollback` brings the old files back.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <future>
#include <nlohmann/json.hpp>
#include <thread>

#include "core/content/side_files.h"
#include "fakes/curseforge_api.h"
#include "fakes/modrinth_api.h"
#include "fakes/test_ca.h"
#include "support/held_route.h"
#include "support/content_fixtures.h"
#include "support/instance_record.h"
#include "support/processor_waits.h"
#include "support/running_launcher.h"
#include "support/zip_files.h"

namespace stdfs = std::filesystem;
using nlohmann::json;
using orvi_test::call;

namespace {

namespace ub_ct = launcher_core::content;

// The same bytes are written into the instance and registered at the fake Modrinth as the old
// version, so the installed file and the published one are equal byte for byte. A differing copy
// would no longer be the file the platform knows.
const std::string kUbSodiumOld = orvi_test::zip_bytes({{"fabric.mod.json", R"({"id":"sodium","version":"0.5"})"}});
const std::string kUbLockedOld = orvi_test::zip_bytes({{"fabric.mod.json", R"({"id":"keep","version":"1"})"}});
// Plain text is enough for the two packs: the checks below compare bytes and never open them as
// archives.
const std::string kUbPackOld = "resource pack 1";
const std::string kUbShadeOld = "shader pack 1";

// Given to RunningLauncher as its setup step, which receives the data folder. Each of the four
// items carries one piece of state the update has to respect: a disabled suffix, a lock set later
// by the test, a place in a list, a selection.
void write_update_instance(const stdfs::path& data) {
  const stdfs::path dir = data / "minecraft/instances/pack";
  orvi_test::write_instance_record(dir, "1.20.1", {"fabric", "0.15.0"});
  // The disabled state lives in the file name alone, so the update has to carry the suffix over:
  // this file must become sodium-new.jar.disabled, not sodium-new.jar.
  orvi_test::write_file(dir / "mods/sodium-old.jar.disabled", kUbSodiumOld);
  orvi_test::write_file(dir / "mods/keep-old.jar", kUbLockedOld);
  orvi_test::write_file(dir / "resourcepacks/rp-1.zip", kUbPackOld);
  orvi_test::write_file(dir / "shaderpacks/shade-1.zip", kUbShadeOld);
  // The selection names the pack by its file name. Once shade-1.zip is replaced, this line must
  // say shade-2.zip, or the selection would point at a file that is gone.
  orvi_test::write_file(dir / "config/iris.properties", "enableShaders=true\nshaderPack=shade-1.zip\n");
  // The pack stands between two other entries so that a lost position shows: an update that
  // dropped the old entry and appended the new one would put rp-2.zip after top.zip. No file is
  // written for top.zip; it matters only as a neighbour in the list.
  orvi_test::write_file(dir / "options.txt", ub_ct::set_resource_packs_option(
                                                 "", {"vanilla", "file/rp-1.zip", "file/top.zip"}));
  // The shader pack is the one item given a content record. It says mod 300, file 3001, while the
  // fake offers file 3002 for 1.20.1, which makes it an update.
  const auto shade = orvi_test::content_record("300", "3001", "Shade", ub_ct::ContentSource::CurseForge);
  // Records are keyed by the path relative to the instance folder, with its subfolder, not by the
  // bare file name.
  orvi_test::write_file(dir / "Orvi/content.json", ub_ct::content_records_text({{"shaderpacks/shade-1.zip", shade}}));
}

// The game version is fixed to the 1.20.1 of the instance records, so only the loaders vary:
// "fabric" for mods, "minecraft" for the resource pack.
launcher_core::modrinth::Version ub_version(const std::string& project, const std::string& id,
                                            std::vector<std::string> loaders, const std::string& file) {
  return orvi_test::modrinth_file_version(project, id, std::move(loaders), {"1.20.1"}, file);
}

// Maps relative path to bytes for the player's own content, so one comparison catches a changed,
// missing or extra file. The Orvi folder is left out, so launcher records kept there do not count
// as a difference. All four folders must exist, since the directory iterator throws on a missing
// one; write_update_instance creates each.
std::map<std::string, std::string> ub_tree(const stdfs::path& dir) {
  std::map<std::string, std::string> out;
  for (const char* folder : {"mods", "shaderpacks", "resourcepacks", "config"})
    for (const auto& e : stdfs::recursive_directory_iterator(dir / folder))
      if (e.is_regular_file()) out[stdfs::relative(e.path(), dir).generic_string()] = orvi_test::read_file(e.path());
  out["options.txt"] = orvi_test::read_file(dir / "options.txt");
  return out;
}

}  // namespace

// The stages build on each other and cannot be reordered: check, lock, failed update, retry,
// switch of the locked mod, rollback. The retry needs the failed job's id, the switch needs the
// old locked file still in place, and the rollback needs the history id saved before the switch.
TEST(ContentUpdateBridge, UpdatesKeepStateSkipLockedSurviveAFailedJournalAndRollBack) {
  ORVI_SKIP_WITHOUT_TEST_SEAMS();
  orvi_test::FakeModrinthApi modrinth;
  modrinth.add_project({.id = "SSSS0001", .slug = "sodium", .title = "Sodium"});
  modrinth.add_project({.id = "KKKK0001", .slug = "keep", .title = "Keep"});
  modrinth.add_project({.id = "RRRR0001", .slug = "rp", .title = "Pack", .project_type = "resourcepack"});
  modrinth.add_version(ub_version("SSSS0001", "SOLD", {"fabric"}, "sodium-old.jar"), kUbSodiumOld);
  modrinth.add_version(ub_version("SSSS0001", "SNEW", {"fabric"}, "sodium-new.jar"), "sodium new");
  modrinth.add_version(ub_version("KKKK0001", "KOLD", {"fabric"}, "keep-old.jar"), kUbLockedOld);
  modrinth.add_version(ub_version("KKKK0001", "KNEW", {"fabric"}, "keep-new.jar"), "keep new");
  modrinth.add_version(ub_version("RRRR0001", "ROLD", {"minecraft"}, "rp-1.zip"), kUbPackOld);
  modrinth.add_version(ub_version("RRRR0001", "RNEW", {"minecraft"}, "rp-2.zip"), "pack new");
  orvi_test::FakeCurseForgeApi curseforge;
  curseforge.add_mod({{"id", 300}, {"name", "Shade"}, {"classId", 6552},
                      {"latestFilesIndexes", json::array({{{"gameVersion", "1.20.1"}, {"fileId", 3002}, {"releaseType", 1}}})}});
  // The hash is computed from the very bytes served as the file, so a download checked against it
  // matches.
  curseforge.add_file({{"id", 3002}, {"modId", 300}, {"displayName", "Shade 2"}, {"fileName", "shade-2.zip"},
                       {"releaseType", 1}, {"gameVersions", json::array({"1.20.1"})},
                       {"hashes", json::array({{{"value", orvi_test::sha1_hex_of("shade new")}, {"algo", 1}}})}},
                      "shade new");

  // Builds one comma-separated list of redirects, each in the form host:443:loopback address:port.
  // With a fake listening on port 40001, requests to its host on port 443 land on local port
  // 40001. A fake may stand for several hosts, hence the loop.
  std::string connect = modrinth.connect_to_env();
  for (const auto& c : curseforge.connect_to()) connect += "," + c.host + ":443:127.0.0.1:" + std::to_string(c.to_port);
  orvi_test::RunningLauncher launcher({{"ORVI_TEST_CA_FILE", orvi_test::TestCa::shared().ca_file().string()},
                                       {"ORVI_TEST_CONNECT_TO", connect},
                                       {"QORN_CURSEFORGE_KEY", "k-test"}},
                                      write_update_instance);
  const stdfs::path game = launcher.data_dir() / "minecraft";
  const stdfs::path dir = game / "instances/pack";

  // The checks run per kind, but their results are gathered into one list, because a single update
  // job has to handle mods, shader and resource pack together.
  json updates = json::array();
  for (const char* kind : {"mod", "shader", "resourcePack"}) {
    json check = call(launcher, "content_check_updates", {{"instanceId", "pack"}, {"kind", kind}});
    ASSERT_TRUE(check.is_object()) << kind << ": " << check.dump();
    // A failed lookup is ruled out first, so that a wrong number of updates below cannot be blamed
    // on the platform not answering.
    ASSERT_EQ(check["lookupFailed"], false) << check.dump();
    for (const auto& u : check["updates"]) updates.push_back(u);
  }
  ASSERT_EQ(updates.size(), 4u) << updates.dump();
  // Kept aside for the later switch, which needs the update entry of the locked mod exactly as the
  // check gave it.
  json locked_update;
  for (const auto& u : updates)
    if (u["fileName"] == "keep-old.jar") locked_update = u;
  ASSERT_TRUE(locked_update.is_object()) << updates.dump();
  // The lock is set after the check, so the list sent to the update still contains keep-old.jar.
  // The update itself has to leave the locked mod out; it cannot rely on the check having done so.
  ASSERT_EQ(call(launcher, "content_set_locked",
                 {{"instanceId", "pack"}, {"kind", "mod"}, {"fileName", "keep-old.jar"}, {"locked", true}}),
            true);
  const auto before = ub_tree(dir);
  // No instance "nobody" exists, yet the answer expected is the empty plan: an empty list is
  // refused under its own code even when the instance is unknown.
  auto [empty_status, empty] = launcher.invoke("content_update", json{{"instanceId", "nobody"}, {"updates", json::array()}}.dump());
  EXPECT_NE(empty.find("content.empty_plan"), std::string::npos) << empty_status << " " << empty;

  // The store cannot take the old files (a plain file stands where their folder goes): the
  // journal fails at the replacement and undoes what it did.
  const stdfs::path objects = game / ".qorn-store/objects";
  // Stored objects are grouped in folders named after the first two hex digits of their SHA-1: a
  // hash starting 3fa9 belongs under objects/3f. A plain file of that name keeps the folder from
  // being created.
  const std::string shade_prefix = orvi_test::sha1_hex_of(kUbShadeOld).substr(0, 2);
  orvi_test::write_file(objects / shade_prefix, "in the way");
  json failed_id = call(launcher, "content_update", {{"instanceId", "pack"}, {"updates", updates}});
  ASSERT_TRUE(failed_id.is_string()) << failed_id.dump();
  json failed = orvi_test::wait_for_job(launcher, failed_id.get<std::string>());
  EXPECT_EQ(failed["state"], "failed") << failed.dump();
  // A journal that fails part way must leave no trace: names, bytes, shader selection and
  // options.txt all equal the state before the job.
  EXPECT_EQ(ub_tree(dir), before);
  // The obstacle has to go before the retry, which would otherwise fail at the same place.
  stdfs::remove(objects / shade_prefix);

  // The task center runs the failed update again from its recipe.
  json job_id = call(launcher, "jobs_retry", {{"id", failed_id.get<std::string>()}});
  // Only the failed job's id was sent, neither the instance nor the updates, so the retried job
  // gets them from what was stored with the failed one. The answer is the id of the job to wait
  // for.
  ASSERT_TRUE(job_id.is_string()) << job_id.dump();
  json job = orvi_test::wait_for_job(launcher, job_id.get<std::string>());
  ASSERT_EQ(job["state"], "succeeded") << job.dump();
  EXPECT_EQ(orvi_test::read_file(dir / "mods/sodium-new.jar.disabled"), "sodium new");
  EXPECT_FALSE(stdfs::exists(dir / "mods/sodium-old.jar.disabled"));
  EXPECT_EQ(orvi_test::read_file(dir / "shaderpacks/shade-2.zip"), "shade new");
  EXPECT_EQ(ub_ct::read_shader_settings(dir), "shade-2.zip");
  // The new pack takes the old one's place in the middle, and its neighbours keep theirs.
  EXPECT_EQ(ub_ct::read_options_resource_packs(dir),
            (std::vector<std::string>{"vanilla", "file/rp-2.zip", "file/top.zip"}));
  EXPECT_EQ(orvi_test::read_file(dir / "mods/keep-old.jar"), kUbLockedOld);  // locked: left alone
  EXPECT_FALSE(stdfs::exists(dir / "mods/keep-new.jar"));
  // A missing staging folder and an empty one both pass. The existence test must come first,
  // because opening a directory iterator on a missing folder throws.
  EXPECT_FALSE(stdfs::exists(game / ".qorn-store/.staging") &&
               stdfs::directory_iterator(game / ".qorn-store/.staging") != stdfs::directory_iterator());
  // One entry only: the failed attempt, which changed nothing, must not appear in the history.
  json history = json::parse(orvi_test::read_file(dir / "Orvi/history.json"));
  ASSERT_EQ(history.size(), 1u) << history.dump();
  EXPECT_EQ(history[0]["action"], "update");
  // Saved now because the switch below is a change of its own, after which the update need not be
  // the first entry any more.
  const std::string update_entry = history[0]["id"];

  // A switch of the locked mod goes ahead, and its lock follows it.
  json switch_id = call(launcher, "content_switch_version", {{"instanceId", "pack"}, {"update", locked_update}});
  ASSERT_TRUE(switch_id.is_string()) << switch_id.dump();
  ASSERT_EQ(orvi_test::wait_for_job(launcher, switch_id.get<std::string>())["state"], "succeeded");
  EXPECT_EQ(orvi_test::read_file(dir / "mods/keep-new.jar"), "keep new");
  // Comparing the whole set proves both halves: the new path is locked and the old path's lock is
  // gone. A lock left on keep-old.jar would protect nothing, while keep-new.jar would be open to
  // the next update.
  EXPECT_EQ(ub_ct::read_content_locks(dir), (std::set<std::string>{"mods/keep-new.jar"}));

  // Rolling the update back brings its old files, the selection and the pack's place back.
  auto [status, rolled] = launcher.invoke("content_rollback", json{{"instanceId", "pack"}, {"id", update_entry}}.dump());
  // The entry undone here is not the latest change, as the switch came after it. That works out
  // because the switch touched only the locked mod, which the update had left alone.
  ASSERT_EQ(status, 200) << rolled;
  // The old bytes return under the disabled name, so the rollback restores the state along with
  // the file.
  EXPECT_EQ(orvi_test::read_file(dir / "mods/sodium-old.jar.disabled"), kUbSodiumOld);
  EXPECT_EQ(orvi_test::read_file(dir / "shaderpacks/shade-1.zip"), kUbShadeOld);
  EXPECT_EQ(orvi_test::read_file(dir / "resourcepacks/rp-1.zip"), kUbPackOld);
  EXPECT_FALSE(stdfs::exists(dir / "mods/sodium-new.jar.disabled"));
}

// An update whose download failed keeps its files for the task center's "retry failed files": the
// file is fetched into the same staging folder, the update runs again and finds it, and nothing
// stays behind in the store.
TEST(ContentUpdateBridge, RetryOfTheFailedFilesLeavesNoStagingBehind) {
  ORVI_SKIP_WITHOUT_TEST_SEAMS();
  orvi_test::FakeModrinthApi modrinth;
  modrinth.add_project({.id = "SSSS0001", .slug = "sodium", .title = "Sodium"});
  modrinth.add_version(ub_version("SSSS0001", "SOLD", {"fabric"}, "sodium-old.jar"), kUbSodiumOld);
  modrinth.add_version(ub_version("SSSS0001", "SNEW", {"fabric"}, "sodium-new.jar"), "sodium new");
  const std::string new_path = "/data/SSSS0001/versions/SNEW/sodium-new.jar";
  // Replaces only the route of the file itself. The version is still listed at the fake, so the
  // check finds the update and the failure comes at the download.
  modrinth.server().route(orvi_test::kModrinthCdnHost, new_path, orvi_test::FakeResponse::status_only(404));
  orvi_test::RunningLauncher launcher({{"ORVI_TEST_CA_FILE", orvi_test::TestCa::shared().ca_file().string()},
                                       {"ORVI_TEST_CONNECT_TO", modrinth.connect_to_env()}},
                                      [](const stdfs::path& data) {
                                        const stdfs::path dir = data / "minecraft/instances/pack";
                                        orvi_test::write_instance_record(dir, "1.20.1", {"fabric", "0.15.0"});
                                        orvi_test::write_file(dir / "mods/sodium-old.jar", kUbSodiumOld);
                                      });
  const stdfs::path game = launcher.data_dir() / "minecraft";
  const stdfs::path dir = game / "instances/pack";
  json check = call(launcher, "content_check_updates", {{"instanceId", "pack"}, {"kind", "mod"}});
  ASSERT_EQ(check["updates"].size(), 1u) << check.dump();
  json cut = call(launcher, "content_update", {{"instanceId", "pack"}, {"updates", check["updates"]}});
  json cut_job = orvi_test::wait_for_job(launcher, cut.get<std::string>());
  ASSERT_EQ(cut_job["state"], "failed") << cut_job.dump();
  // Exactly one file is counted as failed, which is what "retry failed files" then has to fetch.
  EXPECT_EQ(cut_job["failedCount"], 1) << cut_job.dump();

  // The bytes are those the version was registered with, so the refetched file fits what the
  // platform says about it.
  modrinth.server().route(orvi_test::kModrinthCdnHost, new_path, orvi_test::FakeResponse::text("sodium new"));
  // The id returned belongs to the job that fetches the file, not to the update that follows it.
  // The update's own id is not given here, so the loop below looks for it in the history.
  json refetch = call(launcher, "jobs_retry_failed", {{"id", cut.get<std::string>()}});
  ASSERT_TRUE(refetch.is_string()) << refetch.dump();
  ASSERT_EQ(orvi_test::wait_for_job(launcher, refetch.get<std::string>())["state"], "succeeded");
  json updated;
  // Polls up to 600 times with 50 ms between tries, at least 30 seconds in all, because the update
  // may start only after the refetch job has ended.
  for (int i = 0; i < 600 && updated.is_null(); ++i) {
    // The failed first update has the same key, so its id is excluded, and a running row is passed
    // over. A row that ended in failure still ends the wait, and the state check below then prints
    // it.
    for (const auto& row : call(launcher, "jobs_history", json::object()))
      if (row["key"] == "content:pack:update" && row["state"] != "running" && row["id"] != cut) updated = row;
    if (updated.is_null()) std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  ASSERT_FALSE(updated.is_null());
  ASSERT_EQ(updated["state"], "succeeded") << updated.dump();
  EXPECT_EQ(orvi_test::read_file(dir / "mods/sodium-new.jar"), "sodium new");
  EXPECT_FALSE(stdfs::exists(game / ".qorn-store/.staging") &&
               stdfs::directory_iterator(game / ".qorn-store/.staging") != stdfs::directory_iterator());
}

// While an update's downloads are held, the player removes one of its mods and rolls another back
// to the version it had before a switch: the update leaves both out, names them, and updates the
// rest.
TEST(ContentUpdateBridge, ItemsRemovedOrRolledBackDuringTheDownloadAreLeftOutAndNamed) {
  ORVI_SKIP_WITHOUT_TEST_SEAMS();
  orvi_test::FakeModrinthApi modrinth;
  const std::vector<std::pair<std::string, std::string>> projects = {{"AAAA0001", "Alpha"}, {"BBBB0001", "Beta"},
                                                                     {"CCCC0001", "Gamma"}};
  // Ids, names and bytes follow one pattern: project AAAA0001 gets versions A1, A2 and A3, where
  // A2 is Alpha-2.jar with the bytes "Alpha-2 bytes". The setup writes the first version of each
  // by the same rule, so its files match the registered ones.
  for (const auto& [id, title] : projects) {
    modrinth.add_project({.id = id, .slug = title, .title = title});
    for (const char* v : {"1", "2", "3"}) {
      const std::string name = title + "-" + v;
      modrinth.add_version(ub_version(id, id.substr(0, 1) + v, {"fabric"}, name + ".jar"), name + " bytes");
    }
  }
  orvi_test::HeldRoute gate(std::chrono::seconds(60));
  // Holding one file is enough to keep the whole job in its download phase. It is Gamma's, the mod
  // the player does not touch, so the held item is also the one that must still be updated.
  modrinth.server().route(orvi_test::kModrinthCdnHost, "/data/CCCC0001/versions/C3/Gamma-3.jar",
                          gate.handler(orvi_test::FakeResponse::text("Gamma-3 bytes")));
  orvi_test::RunningLauncher launcher({{"ORVI_TEST_CA_FILE", orvi_test::TestCa::shared().ca_file().string()},
                                       {"ORVI_TEST_CONNECT_TO", modrinth.connect_to_env()}},
                                      [](const stdfs::path& data) {
                                        const stdfs::path dir = data / "minecraft/instances/pack";
                                        orvi_test::write_instance_record(dir, "1.20.1", {"fabric", "0.15.0"});
                                        for (const char* m : {"Alpha-1", "Beta-1", "Gamma-1"})
                                          orvi_test::write_file(dir / "mods" / (std::string(m) + ".jar"),
                                                                std::string(m) + " bytes");
                                      });
  const stdfs::path mods = launcher.data_dir() / "minecraft/instances/pack/mods";
  // As the player's content list does first: the files are looked up, so items carry their titles.
  ASSERT_TRUE(call(launcher, "content_refresh", {{"instanceId", "pack"}, {"kind", "mod"}}).is_array());
  // Asked afresh each time, since the switch of Beta changes which file its update starts from.
  const auto check = [&] {
    json found = call(launcher, "content_check_updates", {{"instanceId", "pack"}, {"kind", "mod"}});
    return found["updates"];
  };
  // Beta is switched to its second version first: the change the player rolls back later.
  json beta;
  for (const auto& u : check())
    if (u["title"] == "Beta") beta = u;
  ASSERT_TRUE(beta.is_object());
  // The entry from the check is pointed at the middle version instead. Beta then sits at version 2
  // with version 3 still ahead of it, so the second check still lists it and the rollback has a
  // change to undo.
  beta["versionId"] = "B2";
  beta["versionNumber"] = "B2";
  json switched = call(launcher, "content_switch_version", {{"instanceId", "pack"}, {"update", beta}});
  ASSERT_TRUE(switched.is_string()) << switched.dump();
  ASSERT_EQ(orvi_test::wait_for_job(launcher, switched.get<std::string>())["state"], "succeeded");
  ASSERT_EQ(orvi_test::read_file(mods / "Beta-2.jar"), "Beta-2 bytes");

  const json updates = check();
  // Three updates are sent, Beta's now starting from Beta-2.jar. The rollback takes that file
  // away, so by the time of replacement the item no longer matches what was planned.
  ASSERT_EQ(updates.size(), 3u) << updates.dump();
  json job_id = call(launcher, "content_update", {{"instanceId", "pack"}, {"updates", updates}});
  ASSERT_TRUE(job_id.is_string()) << job_id.dump();
  // The changes below must fall inside the download. Without this wait they could reach the
  // instance before the job had read it, and the test would prove nothing about items vanishing
  // midway.
  ASSERT_TRUE(gate.wait_reached());
  EXPECT_TRUE(call(launcher, "content_remove", {{"instanceId", "pack"}, {"kind", "mod"}, {"fileName", "Alpha-1.jar"}}).is_null());
  const json history = call(launcher, "content_history", {{"instanceId", "pack"}});
  json switch_entry;
  // The history also holds the removal of Alpha by now, so the switch is found by the name in its
  // summary rather than by position.
  for (const auto& e : history)
    if (e["summary"].get<std::string>().find("Beta") != std::string::npos) switch_entry = e;
  ASSERT_TRUE(switch_entry.is_object()) << history.dump();
  EXPECT_TRUE(call(launcher, "content_rollback", {{"instanceId", "pack"}, {"id", switch_entry["id"]}}).is_null());
  // Confirmed before the gate opens, so the update is certain to meet the rolled-back file.
  ASSERT_EQ(orvi_test::read_file(mods / "Beta-1.jar"), "Beta-1 bytes");
  gate.release();

  const json job = orvi_test::wait_for_job(launcher, job_id.get<std::string>());
  // Items left out do not fail the job; they are reported in its last step instead.
  ASSERT_EQ(job["state"], "succeeded") << job.dump();
  EXPECT_EQ(orvi_test::read_file(mods / "Gamma-3.jar"), "Gamma-3 bytes");
  EXPECT_FALSE(stdfs::exists(mods / "Gamma-1.jar"));
  // Alpha must be neither restored nor updated: the player's removal stands. Beta likewise stays
  // at version 1 and does not jump to version 3.
  EXPECT_FALSE(stdfs::exists(mods / "Alpha-1.jar"));
  EXPECT_FALSE(stdfs::exists(mods / "Alpha-3.jar"));
  EXPECT_EQ(orvi_test::read_file(mods / "Beta-1.jar"), "Beta-1 bytes");
  EXPECT_FALSE(stdfs::exists(mods / "Beta-3.jar"));
  ASSERT_FALSE(job["steps"].empty()) << job.dump();
  // The notice comes as a key with arguments, for wording in another language, and as a finished
  // label. The names appear both joined into one string and as a list, so each language can join
  // them its own way.
  const json& said = job["steps"].back();
  EXPECT_EQ(said["text"]["key"], "jobText.notice.updateLeftOut") << job.dump();
  EXPECT_EQ(said["text"]["args"]["names"], "Alpha、Beta") << job.dump();
  EXPECT_EQ(said["text"]["lists"]["names"], json::array({"Alpha", "Beta"})) << job.dump();
  EXPECT_NE(said["label"].get<std::string>().find("Alpha、Beta"), std::string::npos) << job.dump();
}

// The update answers with its job at once: the job, not the command, reads the old files, so an
// inline command sent beside it is not held behind a gigabyte of mods.
TEST(ContentUpdateBridge, AnUpdateOfLargeFilesAnswersAtOnceAndHoldsNoInlineCommand) {
  ORVI_SKIP_WITHOUT_TEST_SEAMS();
  // Declared before the launcher because the setup callback fills it by reference while the
  // launcher is being constructed.
  json updates;
  orvi_test::RunningLauncher launcher(orvi_test::RunningLauncher::Env{}, [&updates](const stdfs::path& data) {
    const stdfs::path dir = data / "minecraft/instances/pack";
    orvi_test::write_instance_record(dir, "1.20.1", {"fabric", "0.15.0"});
    // 256 << 20 is 268,435,456 bytes, so four mods make 1 GiB, enough that reading them within the
    // command would clearly overrun the limit below.
    updates = orvi_test::write_large_mods(dir, 4, uintmax_t{256} << 20);
  });
  using clock = std::chrono::steady_clock;
  // Each without the most a thread waited for a processor meanwhile: a loaded machine is no slow
  // answer.
  orvi_test::ProcessorWaits waits(launcher.pid());
  // One starting point serves both measurements, taken before the thread is launched, so the time
  // to start the thread counts against the limit too.
  const auto sent = clock::now();
  // The async policy forces a thread of its own. Under the default policy the call could be put
  // off until get(), and the two commands would never overlap.
  auto update = std::async(std::launch::async, [&] {
    json id = call(launcher, "content_update", {{"instanceId", "pack"}, {"updates", updates}});
    return std::pair{id, clock::now() - sent};
  });
  const json info = call(launcher, "app_info", json::object());
  auto beside = clock::now() - sent;
  auto [job_id, answered] = update.get();
  // Read only after both answers are in, so it covers the whole measured span.
  const auto waited = waits.most();
  // The subtraction is capped at the measured time and cannot go negative: 900 ms with 200 ms
  // waited gives 700 ms, while 300 ms with 500 ms waited gives 0.
  answered -= std::min(answered, clock::duration(waited));
  beside -= std::min(beside, clock::duration(waited));
  ASSERT_TRUE(job_id.is_string()) << job_id.dump();
  EXPECT_TRUE(info.is_object()) << info.dump();
  // Reading the four files takes seconds; both answers come well before that.
  EXPECT_LT(answered, std::chrono::milliseconds(800));
  EXPECT_LT(beside, std::chrono::milliseconds(800));
  // The outcome of the update does not matter here. Cancelling spares reading the full gigabyte,
  // and waiting for the job to end keeps it from still running when the launcher is torn down.
  call(launcher, "jobs_cancel", {{"id", job_id}});
  orvi_test::wait_for_job(launcher, job_id.get<std::string>());
}
