// Updating content through the real launcher when not every file comes straight from a host: a
// CurseForge update the author keeps for the browser waits on a claim beside a Modrinth update;
// the file copied into the claim folder is claimed and both are replaced in one change. Cancelling
// the job while it waits on the claim changes nothing and closes the claim. A batch in which one
// download fails replaces nothing (and leaves no history entry), and its retry replaces all.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "core/content/side_files.h"
#include "fakes/curseforge_api.h"
#include "fakes/modrinth_api.h"
#include "fakes/test_ca.h"
#include "support/content_fixtures.h"
#include "support/instance_record.h"
#include "support/running_launcher.h"
#include "support/zip_files.h"

namespace stdfs = std::filesystem;
using nlohmann::json;
using orvi_test::call;

namespace {

namespace uc_ct = launcher_core::content;

// The old jars are real zips with a fabric.mod.json, and the same bytes serve twice: as the
// installed file and, for "fast", as the file of version FOLD in the fake. Changing one use
// without the other would break the link between the installed jar and its project.
const std::string kUcFastOld = orvi_test::zip_bytes({{"fabric.mod.json", R"({"id":"fast","version":"1"})"}});
const std::string kUcHandOld = orvi_test::zip_bytes({{"fabric.mod.json", R"({"id":"hand","version":"1"})"}});
// Plain text is enough here because the tests compare bytes only. Its length (21) and SHA-1 are
// published for file 4002, so whatever is dropped into the claim folder has to be exactly this
// string.
const std::string kUcHandNew = "hand mod, version two";

// Passed to RunningLauncher as the step that fills the data folder. Only "hand" gets a content
// record, with project 400 and installed file 4001; "fast" has none, so its update has to be found
// from the jar itself. The record's key is the path relative to the instance folder, with a
// forward slash.
void uc_write_instance(const stdfs::path& data) {
  const stdfs::path dir = data / "minecraft/instances/pack";
  orvi_test::write_instance_record(dir, "1.20.1", {"fabric", "0.15.0"});
  orvi_test::write_file(dir / "mods/fast-1.jar", kUcFastOld);
  orvi_test::write_file(dir / "mods/hand-1.jar", kUcHandOld);
  const auto hand = orvi_test::content_record("400", "4001", "Hand", uc_ct::ContentSource::CurseForge);
  orvi_test::write_file(dir / "Orvi/content.json", uc_ct::content_records_text({{"mods/hand-1.jar", hand}}));
}

// Loader and game version are fixed to what uc_write_instance records for the instance (fabric,
// 1.20.1). If the two drift apart, the versions no longer fit the instance and the update checks
// come back short.
launcher_core::modrinth::Version uc_version(const std::string& project, const std::string& id, const std::string& file) {
  return orvi_test::modrinth_file_version(project, id, {"fabric"}, {"1.20.1"}, file);
}

// Both platforms: Modrinth has "fast" (1 -> 2); CurseForge has "hand", whose new file 4002 has no
// download address.
struct UcFakes {
  orvi_test::FakeModrinthApi modrinth;
  orvi_test::FakeCurseForgeApi curseforge;
  UcFakes() {
    modrinth.add_project({.id = "FFFF0001", .slug = "fast", .title = "Fast"});
    modrinth.add_version(uc_version("FFFF0001", "FOLD", "fast-1.jar"), kUcFastOld);
    modrinth.add_version(uc_version("FFFF0001", "FNEW", "fast-2.jar"), "fast new");
    // The index names file 4002 for 1.20.1 while the instance's record says 4001, and that
    // difference is what makes "hand" an update.
    curseforge.add_mod({{"id", 400}, {"name", "Hand"}, {"classId", 6},
                        {"links", {{"websiteUrl", "https://www.curseforge.com/minecraft/mc-mods/hand"}}},
                        {"latestFilesIndexes", json::array({{{"gameVersion", "1.20.1"}, {"fileId", 4002}, {"releaseType", 1}}})}});
    // The null downloadUrl is what sends this file to a claim instead of a download. Length and
    // hash are computed from kUcHandNew, so they stay right if that text changes.
    curseforge.add_file({{"id", 4002}, {"modId", 400}, {"displayName", "Hand 2"}, {"fileName", "hand-2.jar"},
                         {"releaseType", 1}, {"gameVersions", json::array({"1.20.1"})}, {"fileLength", kUcHandNew.size()},
                         {"downloadUrl", nullptr},
                         {"hashes", json::array({{{"value", orvi_test::sha1_hex_of(kUcHandNew)}, {"algo", 1}}})}});
  }
  orvi_test::RunningLauncher::Env env() const {
    std::string connect = modrinth.connect_to_env();
    for (const auto& c : curseforge.connect_to()) connect += "," + c.host + ":443:127.0.0.1:" + std::to_string(c.to_port);
    return {{"ORVI_TEST_CA_FILE", orvi_test::TestCa::shared().ca_file().string()},
            {"ORVI_TEST_CONNECT_TO", connect},
            {"QORN_CURSEFORGE_KEY", "k-test"}};
  }
};

// Snapshot of the instance as relative path to file bytes, so two equal maps mean that no file
// under mods or Orvi was added, removed, renamed or altered. Empty folders and anything outside
// those two go unnoticed. Both folders must exist, because the iterator throws on a missing one.
std::map<std::string, std::string> uc_tree(const stdfs::path& dir) {
  std::map<std::string, std::string> out;
  for (const char* sub : {"mods", "Orvi"})
    for (const auto& e : stdfs::recursive_directory_iterator(dir / sub))
      if (e.is_regular_file()) out[stdfs::relative(e.path(), dir).generic_string()] = orvi_test::read_file(e.path());
  return out;
}

// Uses EXPECT because ASSERT cannot be used in a function that returns a value. A failed lookup is
// therefore reported here but does not stop the test; callers assert the number of updates
// themselves.
json uc_updates(orvi_test::RunningLauncher& launcher) {
  json check = call(launcher, "content_check_updates", {{"instanceId", "pack"}, {"kind", "mod"}});
  EXPECT_EQ(check["lookupFailed"], false) << check.dump();
  return check["updates"];
}

// Looks through the events for one claim-updated in the wanted state; an event without a "closed"
// field counts as open. It does not look at which claim the event belongs to, which is enough
// while a test has a single claim.
bool uc_claim_seen(const std::vector<orvi_test::EventStream::Event>& events, bool closed) {
  for (const auto& e : events)
    if (e.name == "claim-updated" && json::parse(e.data).value("closed", false) == closed) return true;
  return false;
}

// Reads the whole settings object, changes one field and sends it all back, so the other settings
// keep their values.
void uc_point_claims_at(orvi_test::RunningLauncher& launcher, const stdfs::path& folder) {
  json settings = call(launcher, "settings_get", json::object());
  settings["download"]["claimFolder"] = folder.string();
  call(launcher, "settings_set", {{"settings", settings}});
}

// A missing folder counts as empty. It is tested first because directory_iterator throws on a path
// that does not exist; the default-built iterator is the end marker, so equality means there are
// no entries.
bool uc_staging_empty(const stdfs::path& game) {
  const stdfs::path staging = game / ".qorn-store/.staging";
  return !stdfs::exists(staging) || stdfs::directory_iterator(staging) == stdfs::directory_iterator();
}

// A launcher on the fakes with the instance "pack", whose claims look in a folder of their own.
struct UcClaimRun {
  // The order of these members matters. They are built from top to bottom, so the fakes are up
  // before fakes.env() is read for the launcher, and destroyed in reverse, so the launcher goes
  // before the fakes and the temporary folder it uses.
  UcFakes fakes;
  orvi_test::TempDir tmp;
  stdfs::path claim_folder = tmp / "downloads";
  orvi_test::RunningLauncher launcher{fakes.env(), uc_write_instance};
  UcClaimRun() {
    stdfs::create_directories(claim_folder);
    uc_point_claims_at(launcher, claim_folder);
  }
};

}  // namespace

TEST(ContentUpdateClaimsBridge, AHandFetchedUpdateIsClaimedFromTheFolderAndReplacedWithTheOthers) {
  ORVI_SKIP_WITHOUT_TEST_SEAMS();
  UcClaimRun run;
  orvi_test::RunningLauncher& launcher = run.launcher;
  const stdfs::path& claim_folder = run.claim_folder;
  const stdfs::path game = launcher.data_dir() / "minecraft";
  const stdfs::path dir = game / "instances/pack";
  // Opened before the update starts, so that the event announcing the claim cannot be missed.
  orvi_test::EventStream events(launcher);

  json updates = uc_updates(launcher);
  ASSERT_EQ(updates.size(), 2u) << updates.dump();
  json job_id = call(launcher, "content_update", {{"instanceId", "pack"}, {"updates", updates}});
  ASSERT_TRUE(job_id.is_string()) << job_id.dump();

  // The job runs on its own after content_update returns its id, so claim_list could still be
  // empty without this wait.
  ASSERT_TRUE(events.wait_until([](const auto& ev) { return uc_claim_seen(ev, false); }, std::chrono::seconds(30)));
  json open = call(launcher, "claim_list", json::object());
  ASSERT_EQ(open.size(), 1u) << open.dump();
  EXPECT_EQ(open[0]["jobId"], job_id);
  // Two updates but one entry: "fast" can be downloaded, so only "hand" waits for the user.
  ASSERT_EQ(open[0]["entries"].size(), 1u) << open.dump();
  EXPECT_EQ(open[0]["entries"][0]["file"]["fileId"], 4002);
  // The address is the mod's websiteUrl followed by /download/ and the file id.
  EXPECT_EQ(open[0]["entries"][0]["file"]["pageUrl"], "https://www.curseforge.com/minecraft/mc-mods/hand/download/4002");
  // Until the file is there nothing is replaced.
  EXPECT_EQ(orvi_test::read_file(dir / "mods/hand-1.jar"), kUcHandOld);
  EXPECT_FALSE(stdfs::exists(dir / "mods/fast-2.jar"));

  // A file of the same name with other bytes is not taken; the right one is.
  orvi_test::write_file(claim_folder / "hand-2 (wrong).jar", "not the hand mod");
  // Written after the wrong file, so a claim that went by name alone would have had the chance to
  // take the other one. That one has 16 bytes against the 21 published, and a different hash.
  orvi_test::write_file(claim_folder / "hand-2.jar", kUcHandNew);
  json job = orvi_test::wait_for_job(launcher, job_id.get<std::string>());
  ASSERT_EQ(job["state"], "succeeded") << job.dump();
  EXPECT_EQ(orvi_test::read_file(dir / "mods/hand-2.jar"), kUcHandNew);
  EXPECT_EQ(orvi_test::read_file(dir / "mods/fast-2.jar"), "fast new");
  EXPECT_FALSE(stdfs::exists(dir / "mods/hand-1.jar"));
  EXPECT_FALSE(stdfs::exists(dir / "mods/fast-1.jar"));
  EXPECT_TRUE(stdfs::exists(claim_folder / "hand-2.jar"));  // copied, not moved
  EXPECT_TRUE(uc_staging_empty(game));
  const auto records = uc_ct::read_content_records(dir);
  ASSERT_TRUE(records.contains("mods/hand-2.jar"));
  // The record has moved to the new file name and its version from 4001 to 4002.
  EXPECT_EQ(records.at("mods/hand-2.jar").version_id, "4002");
  json history = json::parse(orvi_test::read_file(dir / "Orvi/history.json"));
  // One entry for two replaced mods: the batch counts as a single change.
  ASSERT_EQ(history.size(), 1u) << history.dump();
  EXPECT_EQ(history[0]["action"], "update");
  // The closing event may arrive after the job is reported as finished, so wait for it before
  // expecting an empty list.
  ASSERT_TRUE(events.wait_until([](const auto& ev) { return uc_claim_seen(ev, true); }, std::chrono::seconds(10)));
  EXPECT_EQ(call(launcher, "claim_list", json::object()), json::array());
}

TEST(ContentUpdateClaimsBridge, CancellingWhileTheClaimWaitsChangesNothingAndClosesTheClaim) {
  ORVI_SKIP_WITHOUT_TEST_SEAMS();
  UcClaimRun run;
  orvi_test::RunningLauncher& launcher = run.launcher;
  const stdfs::path game = launcher.data_dir() / "minecraft";
  const stdfs::path dir = game / "instances/pack";
  orvi_test::EventStream events(launcher);

  json updates = uc_updates(launcher);
  ASSERT_EQ(updates.size(), 2u) << updates.dump();
  // Taken after the update check, so anything the check itself writes is on both sides of the
  // comparison.
  const auto before = uc_tree(dir);
  json job_id = call(launcher, "content_update", {{"instanceId", "pack"}, {"updates", updates}});
  ASSERT_TRUE(job_id.is_string()) << job_id.dump();
  ASSERT_TRUE(events.wait_until([](const auto& ev) { return uc_claim_seen(ev, false); }, std::chrono::seconds(30)));
  // Sent only once the claim is open, so that it hits a waiting job and not one that is still
  // starting.
  EXPECT_EQ(call(launcher, "jobs_cancel", {{"id", job_id}}), true);
  // A true answer from jobs_cancel is not the end of the job; the files are compared only after
  // its final state is known.
  json job = orvi_test::wait_for_job(launcher, job_id.get<std::string>());
  EXPECT_EQ(job["state"], "cancelled") << job.dump();
  EXPECT_EQ(uc_tree(dir), before);
  EXPECT_TRUE(uc_staging_empty(game));
  ASSERT_TRUE(events.wait_until([](const auto& ev) { return uc_claim_seen(ev, true); }, std::chrono::seconds(10)));
  EXPECT_EQ(call(launcher, "claim_list", json::object()), json::array());
  // The instance is free again: a new update starts.
  json again = call(launcher, "content_update", {{"instanceId", "pack"}, {"updates", json::array({updates[0]})}});
  EXPECT_TRUE(again.is_string()) << again.dump();
  // The result is ignored because the job may already be over: updates[0] can be the one that
  // downloads straight away or the one that waits on a claim.
  if (again.is_string()) call(launcher, "jobs_cancel", {{"id", again}});
  // Lets the job end before the launcher and the fakes are torn down.
  if (again.is_string()) orvi_test::wait_for_job(launcher, again.get<std::string>());
}

TEST(ContentUpdateClaimsBridge, ABatchWithOneFailedDownloadReplacesNothingAndItsRetryReplacesAll) {
  ORVI_SKIP_WITHOUT_TEST_SEAMS();
  orvi_test::FakeModrinthApi modrinth;
  orvi_test::FakeCurseForgeApi curseforge;
  const std::vector<std::string> names = {"alpha", "beta", "gamma"};
  // For i = 1 this gives project BAAA0001 with versions beta1 and beta2, files beta-1.jar and
  // beta-2.jar, and contents "beta one" and "beta two". The path and texts further down repeat
  // these values.
  for (size_t i = 0; i < names.size(); ++i) {
    const std::string id = std::string(1, static_cast<char>('A' + i)) + "AAA0001";
    modrinth.add_project({.id = id, .slug = names[i], .title = names[i]});
    modrinth.add_version(uc_version(id, names[i] + "1", names[i] + "-1.jar"), names[i] + " one");
    modrinth.add_version(uc_version(id, names[i] + "2", names[i] + "-2.jar"), names[i] + " two");
  }
  orvi_test::RunningLauncher launcher({{"ORVI_TEST_CA_FILE", orvi_test::TestCa::shared().ca_file().string()},
                                       {"ORVI_TEST_CONNECT_TO", modrinth.connect_to_env()}},
                                      [&names](const stdfs::path& data) {
                                        const stdfs::path dir = data / "minecraft/instances/pack";
                                        // Reused for the instance record; its two mods and the
                                        // content record are then removed. The Orvi folder itself
                                        // stays, which uc_tree needs.
                                        uc_write_instance(data);
                                        stdfs::remove(dir / "mods/fast-1.jar");
                                        stdfs::remove(dir / "mods/hand-1.jar");
                                        stdfs::remove(dir / "Orvi/content.json");
                                        // Must be the same bytes as registered for the first
                                        // version of each project.
                                        for (const auto& n : names) orvi_test::write_file(dir / "mods" / (n + "-1.jar"), n + " one");
                                      });
  const stdfs::path game = launcher.data_dir() / "minecraft";
  const stdfs::path dir = game / "instances/pack";
  json updates = uc_updates(launcher);
  ASSERT_EQ(updates.size(), 3u) << updates.dump();
  const auto before = uc_tree(dir);

  // The middle file's host has lost it.
  const std::string beta_path = "/data/BAAA0001/versions/beta2/beta-2.jar";
  // Set after the update check, so the update is still offered and only its download fails.
  modrinth.server().route(orvi_test::kModrinthCdnHost, beta_path, orvi_test::FakeResponse::status_only(404));
  json failed_id = call(launcher, "content_update", {{"instanceId", "pack"}, {"updates", updates}});
  ASSERT_TRUE(failed_id.is_string()) << failed_id.dump();
  json failed = orvi_test::wait_for_job(launcher, failed_id.get<std::string>());
  EXPECT_EQ(failed["state"], "failed") << failed.dump();
  EXPECT_EQ(uc_tree(dir), before);
  EXPECT_FALSE(stdfs::exists(dir / "Orvi/history.json"));
  // What did come is kept for a retry of the failed file.
  EXPECT_FALSE(uc_staging_empty(game));

  // Same path as before, now with the bytes registered for beta2 again.
  modrinth.server().route(orvi_test::kModrinthCdnHost, beta_path, orvi_test::FakeResponse::text("beta two"));
  // The retry has a job id of its own, and that is the one to wait for.
  json job_id = call(launcher, "jobs_retry", {{"id", failed_id}});
  ASSERT_TRUE(job_id.is_string()) << job_id.dump();
  json job = orvi_test::wait_for_job(launcher, job_id.get<std::string>());
  ASSERT_EQ(job["state"], "succeeded") << job.dump();
  for (const auto& n : names) {
    EXPECT_EQ(orvi_test::read_file(dir / "mods" / (n + "-2.jar")), n + " two") << n;
    EXPECT_FALSE(stdfs::exists(dir / "mods" / (n + "-1.jar"))) << n;
  }
  json history = json::parse(orvi_test::read_file(dir / "Orvi/history.json"));
  // Still one entry after two runs, since the failed one added none.
  EXPECT_EQ(history.size(), 1u) << history.dump();
  EXPECT_TRUE(uc_staging_empty(game));  // the retry found the kept files and removed the folder
}

// The player removes the mod whose new file waits to be fetched by hand: the claim stops waiting
// for it, and the update goes on with the others and names what it left out.
TEST(ContentUpdateClaimsBridge, RemovingTheItemAClaimWaitsForLetsTheUpdateGoOnWithoutIt) {
  ORVI_SKIP_WITHOUT_TEST_SEAMS();
  UcClaimRun run;
  orvi_test::RunningLauncher& launcher = run.launcher;
  const stdfs::path dir = launcher.data_dir() / "minecraft/instances/pack";
  orvi_test::EventStream events(launcher);

  json updates = uc_updates(launcher);
  ASSERT_EQ(updates.size(), 2u) << updates.dump();
  json job_id = call(launcher, "content_update", {{"instanceId", "pack"}, {"updates", updates}});
  ASSERT_TRUE(job_id.is_string()) << job_id.dump();
  ASSERT_TRUE(events.wait_until([](const auto& ev) { return uc_claim_seen(ev, false); }, std::chrono::seconds(30)));
  // The mod is named by its installed file, not by the new one the claim waits for.
  EXPECT_TRUE(call(launcher, "content_remove", {{"instanceId", "pack"}, {"kind", "mod"}, {"fileName", "hand-1.jar"}}).is_null());

  // Nothing is ever put into the claim folder here, so the job can finish only because the removal
  // released the claim.
  json job = orvi_test::wait_for_job(launcher, job_id.get<std::string>());
  ASSERT_EQ(job["state"], "succeeded") << job.dump();
  EXPECT_EQ(orvi_test::read_file(dir / "mods/fast-2.jar"), "fast new");
  EXPECT_FALSE(stdfs::exists(dir / "mods/hand-1.jar"));
  EXPECT_FALSE(stdfs::exists(dir / "mods/hand-2.jar"));
  ASSERT_FALSE(job["steps"].empty()) << job.dump();
  EXPECT_EQ(job["steps"].back()["text"]["key"], "jobText.notice.updateLeftOut") << job.dump();
  // The notice, the job's last step, gives the mod's title and not its file name.
  EXPECT_EQ(job["steps"].back()["text"]["args"]["names"], "Hand") << job.dump();
  ASSERT_TRUE(events.wait_until([](const auto& ev) { return uc_claim_seen(ev, true); }, std::chrono::seconds(10)));
  EXPECT_EQ(call(launcher, "claim_list", json::object()), json::array());
}
