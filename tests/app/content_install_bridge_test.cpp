// Installing content from Modrinth through the real launcher against the loopback fake of the API
// and its file host: a plan with its dependency, the install job, its history entry and the
// staging folder left behind (none); the same plan again; a download cut off and retried, whole or
// only its failed files; a file on a foreign host; CurseForge ids and an empty plan refused;
// changes of the instance made while an install downloads.
#include <gtest/gtest.h>

#include <chrono>
#include <nlohmann/json.hpp>
#include <thread>

#include "fakes/modrinth_api.h"
#include "fakes/test_ca.h"
#include "support/held_kill.h"
#include "support/held_route.h"
#include "support/instance_record.h"
#include "support/running_launcher.h"
#include "support/temp_dir.h"

namespace stdfs = std::filesystem;
using nlohmann::json;
using orvi_test::call;

namespace {

namespace mr = launcher_core::modrinth;

// The ids are repeated as literals further down, in jar names such as "AAAA0001-VVVV0001.jar", in
// download paths and in the job key "content:pack:AAAA0001", so a change here must be made there
// too.
const char* const kInstallSodium = "AAAA0001";
const char* const kInstallApi = "BBBB0002";

// A Fabric 1.20.1 instance "pack" written before the launcher starts.
void write_install_instance(const stdfs::path& data) {
  orvi_test::write_instance_record(data / "minecraft/instances/pack", "1.20.1", {"fabric", "0.15.0"});
}

// The projects are served so that asking for Sodium alone gives a plan of two. The file bodies are
// short distinct strings, which lets a test tell by reading a jar which download ended up in it.
void serve_install_projects(orvi_test::FakeModrinthApi& api) {
  api.add_project({.id = kInstallSodium, .slug = "sodium", .title = "Sodium"});
  api.add_project({.id = kInstallApi, .slug = "fabric-api", .title = "Fabric API"});
  auto sodium = orvi_test::FakeModrinthApi::version(kInstallSodium, "VVVV0001", {"fabric"}, {"1.20.1"});
  // The dependency names a project and no version, so resolving has to pick the Fabric API version
  // itself. There is one that fits Fabric and 1.20.1, which keeps the plan the same on each run.
  sodium.dependencies.push_back(mr::Dependency{std::nullopt, std::string(kInstallApi), "required"});
  api.add_version(sodium, "sodium bytes");
  api.add_version(orvi_test::FakeModrinthApi::version(kInstallApi, "VVVV0002", {"fabric"}, {"1.20.1"}), "api bytes");
}

// Both variables are needed together: one sends the launcher's connections to the loopback fake,
// the other gives it the certificate authority file that the fakes share. The api object must
// already exist, since its address goes into the result.
orvi_test::RunningLauncher::Env install_env(const orvi_test::FakeModrinthApi& api) {
  return {{"ORVI_TEST_CA_FILE", orvi_test::TestCa::shared().ca_file().string()},
          {"ORVI_TEST_CONNECT_TO", api.connect_to_env()}};
}

// Takes the game folder, not the instance, because staging lies in the content store beside the
// instances. It counts direct entries and does not descend, so a staging folder holding
// "mods/a.jar" counts as one.
size_t install_staging_entries(const stdfs::path& game) {
  const stdfs::path staging = game / ".qorn-store/.staging";
  // A directory_iterator throws on a missing folder, hence this check first. A result of 0
  // therefore means either that the folder is absent or that it is empty, and the tests accept
  // both.
  if (!stdfs::exists(staging)) return 0;
  return static_cast<size_t>(std::distance(stdfs::directory_iterator(staging), stdfs::directory_iterator()));
}

// Reads the file on disk and not the launcher's answer, so it proves that the entry was saved.
// json::parse throws on text that is not JSON, so call it after an install that has committed.
json install_history(const stdfs::path& instance) {
  return json::parse(orvi_test::read_file(instance / "Orvi/history.json"));
}

}  // namespace

TEST(ContentInstallBridge, PlansInstallsOnceAndRetriesACutDownload) {
  ORVI_SKIP_WITHOUT_TEST_SEAMS();
  orvi_test::FakeModrinthApi api;
  serve_install_projects(api);
  orvi_test::RunningLauncher launcher(install_env(api), write_install_instance);
  const stdfs::path game = launcher.data_dir() / "minecraft";
  const stdfs::path instance = game / "instances/pack";

  // The project is asked for by its slug, "sodium", while the plan answers with ids. The later
  // steps hand this same plan back unchanged.
  json plan = call(launcher, "content_resolve",
                   {{"instanceId", "pack"}, {"projectId", "sodium"}, {"kind", "mod"}, {"source", "modrinth"}});
  ASSERT_TRUE(plan.is_array()) << plan.dump();
  // The size is asserted before indexing, as a non-const json array grows with nulls when indexed
  // past its end and would blur the reason of a failure.
  ASSERT_EQ(plan.size(), 2u) << plan.dump();
  EXPECT_EQ(plan[0]["projectId"], kInstallSodium);
  EXPECT_EQ(plan[0]["reason"], "requested");
  EXPECT_EQ(plan[1]["projectId"], kInstallApi);
  EXPECT_EQ(plan[1]["reason"], "dependency");

  json job_id = call(launcher, "content_install", {{"instanceId", "pack"}, {"plan", plan}});
  ASSERT_TRUE(job_id.is_string()) << job_id.dump();
  json job = orvi_test::wait_for_job(launcher, job_id.get<std::string>());
  ASSERT_EQ(job["state"], "succeeded") << job.dump();
  EXPECT_EQ(job["title"], "安装 Sodium 等 2 项");
  // The count covers the whole plan, the requested mod and its dependency, so it is 2, and it
  // travels as the string "2" among the arguments.
  EXPECT_EQ(job["titleText"], json({{"key", "jobText.title.installContentMany"}, {"args", {{"title", "Sodium"}, {"count", "2"}}}}));
  EXPECT_EQ(orvi_test::read_file(instance / "mods/AAAA0001-VVVV0001.jar"), "sodium bytes");
  EXPECT_EQ(orvi_test::read_file(instance / "mods/BBBB0002-VVVV0002.jar"), "api bytes");
  json history = install_history(instance);
  ASSERT_EQ(history.size(), 1u) << history.dump();
  EXPECT_EQ(history[0]["action"], "install");
  EXPECT_EQ(history[0]["summary"], "安装 Sodium 等 2 项");
  json records = json::parse(orvi_test::read_file(instance / "Orvi/content.json"));
  // This searches the whole text of the records, so it shows that some record is marked as an
  // automatic dependency but not which one.
  EXPECT_EQ(records.dump().find("\"autoDependency\":true") != std::string::npos, true) << records.dump();
  EXPECT_EQ(install_staging_entries(game), 0u);

  // The same plan again finds every file in place and commits nothing.
  json again = call(launcher, "content_install", {{"instanceId", "pack"}, {"plan", plan}});
  ASSERT_EQ(orvi_test::wait_for_job(launcher, again.get<std::string>())["state"], "succeeded");
  // Still one entry: the second run succeeded as a job but changed nothing, so it added no
  // history.
  EXPECT_EQ(install_history(instance).size(), 1u);

  // A download that fails leaves a receipt and nothing in the instance; the retry finishes it.
  api.add_project({.id = "CCCC0003", .slug = "lithium", .title = "Lithium"});
  api.add_version(orvi_test::FakeModrinthApi::version("CCCC0003", "VVVV0003", {"fabric"}, {"1.20.1"}), "lithium");
  // The path must equal the one the fake gives for this version, project id, then version id, then
  // both joined in the jar's name. With a wrong path the 404 below would hit nothing and the
  // install would succeed.
  const std::string path = "/data/CCCC0003/versions/VVVV0003/CCCC0003-VVVV0003.jar";
  // The version stays listed in the API and its file alone answers 404, so resolving still works
  // and the failure falls in the download. Routing the same path again further down replaces this
  // answer.
  api.server().route(orvi_test::kModrinthCdnHost, path, orvi_test::FakeResponse::status_only(404));
  json lithium = call(launcher, "content_resolve",
                      {{"instanceId", "pack"}, {"projectId", "CCCC0003"}, {"kind", "mod"}, {"source", "modrinth"}});
  ASSERT_EQ(lithium.size(), 1u) << lithium.dump();
  json cut = call(launcher, "content_install", {{"instanceId", "pack"}, {"plan", lithium}});
  json cut_job = orvi_test::wait_for_job(launcher, cut.get<std::string>());
  ASSERT_EQ(cut_job["state"], "failed") << cut_job.dump();
  EXPECT_FALSE(stdfs::exists(instance / "mods/CCCC0003-VVVV0003.jar"));
  EXPECT_EQ(install_staging_entries(game), 0u);  // a failed run leaves no staging behind
  api.server().route(orvi_test::kModrinthCdnHost, path, orvi_test::FakeResponse::text("lithium"));
  json retried = call(launcher, "jobs_retry", {{"id", cut.get<std::string>()}});
  ASSERT_TRUE(retried.is_string()) << retried.dump();
  // The wait is on the id that the retry answered with, not on the failed job's id, whose state is
  // already final.
  ASSERT_EQ(orvi_test::wait_for_job(launcher, retried.get<std::string>())["state"], "succeeded");
  EXPECT_EQ(orvi_test::read_file(instance / "mods/CCCC0003-VVVV0003.jar"), "lithium");
  // Two entries after four runs: the first install and the retried Lithium wrote one each, while
  // the repeated plan and the failed download wrote none.
  EXPECT_EQ(install_history(instance).size(), 2u);
  EXPECT_EQ(install_staging_entries(game), 0u);
}

TEST(ContentInstallBridge, RefusesForeignFilesBadIdsAndEmptyPlans) {
  ORVI_SKIP_WITHOUT_TEST_SEAMS();
  orvi_test::FakeModrinthApi api;
  api.add_project({.id = "DDDD0004", .slug = "shady", .title = "Shady"});
  auto shady = orvi_test::FakeModrinthApi::version("DDDD0004", "VVVV0004", {"fabric"}, {"1.20.1"});
  // The address is changed before the version is added, so the API itself hands out the foreign
  // host. The hash is 40 hex digits, the length of a SHA-1, so its form gives no other ground for
  // refusal.
  shady.files[0].url = "https://files.example.net/shady.jar";
  shady.files[0].hashes["sha1"] = std::string(40, 'a');
  api.add_version(shady);
  orvi_test::RunningLauncher launcher(install_env(api), write_install_instance);
  const stdfs::path instance = launcher.data_dir() / "minecraft/instances/pack";

  json plan = call(launcher, "content_resolve",
                   {{"instanceId", "pack"}, {"projectId", "DDDD0004"}, {"kind", "mod"}, {"source", "modrinth"}});
  // Resolving accepts the foreign address. The refusal comes later, inside the job, which is why
  // the install still answers with a job id.
  ASSERT_EQ(plan.size(), 1u) << plan.dump();
  const size_t cdn_before = api.cdn_requests();
  json job_id = call(launcher, "content_install", {{"instanceId", "pack"}, {"plan", plan}});
  json job = orvi_test::wait_for_job(launcher, job_id.get<std::string>());
  ASSERT_EQ(job["state"], "failed") << job.dump();
  EXPECT_NE(job["error"].get<std::string>().find("Modrinth 的文件服务器"), std::string::npos) << job.dump();
  // The English interface words the reason by its code, the title by its key.
  EXPECT_EQ(job["errorText"]["key"].get<std::string>().rfind("error.backend.", 0), 0u) << job.dump();
  // A plan of one item takes the plain title key, where the plan of two in the test above takes
  // "installContentMany".
  EXPECT_EQ(job["titleText"]["key"], "jobText.title.installContent") << job.dump();
  // The count was taken after resolving and before the install, so an equal count shows that the
  // failed job asked the fake's file host for nothing.
  EXPECT_EQ(api.cdn_requests(), cdn_before);
  // The instance was written with no mods folder, so its absence shows that the failed run did not
  // even create one.
  EXPECT_FALSE(stdfs::exists(instance / "mods"));

  struct Refusal {
    const char* command;
    json args;
    const char* code;
  };
  // The second row pairs an unknown instance with an empty plan and expects the instance's code,
  // which fixes the order of the two checks. The ids "-1" and "+123" are ones a signed number
  // parser would accept. No CurseForge fake runs here, so the refusal must not depend on an answer
  // from that service.
  const Refusal refusals[] = {
      {"content_install", {{"instanceId", "pack"}, {"plan", json::array()}}, "content.empty_plan"},
      {"content_install", {{"instanceId", "nope"}, {"plan", json::array()}}, "instance.not_found"},
      {"content_resolve", {{"instanceId", "pack"}, {"projectId", "-1"}, {"kind", "mod"}, {"source", "curseForge"}},
       "curseforge.bad_id"},
      {"content_resolve_version",
       {{"instanceId", "pack"}, {"projectId", "+123"}, {"versionId", "abc"}, {"kind", "mod"}, {"source", "curseForge"}},
       "curseforge.bad_id"},
  };
  for (const auto& r : refusals) {
    // The last argument is the HTTP status expected, so each row must be refused with 400 as well
    // as carry its code.
    json answer = call(launcher, r.command, r.args, 400);
    EXPECT_EQ(answer["code"], r.code) << r.command << " " << r.args.dump();
  }
}

TEST(ContentInstallBridge, RetryOfOnlyTheFailedFilesFinishesTheInstall) {
  ORVI_SKIP_WITHOUT_TEST_SEAMS();
  orvi_test::FakeModrinthApi api;
  serve_install_projects(api);
  const std::string api_path = "/data/BBBB0002/versions/VVVV0002/BBBB0002-VVVV0002.jar";
  // The dependency's file alone is broken. Sodium's download can succeed, which gives a run that
  // fails in part.
  api.server().route(orvi_test::kModrinthCdnHost, api_path, orvi_test::FakeResponse::status_only(404));
  orvi_test::RunningLauncher launcher(install_env(api), write_install_instance);
  const stdfs::path game = launcher.data_dir() / "minecraft";
  const stdfs::path instance = game / "instances/pack";

  json plan = call(launcher, "content_resolve",
                   {{"instanceId", "pack"}, {"projectId", "sodium"}, {"kind", "mod"}, {"source", "modrinth"}});
  ASSERT_EQ(plan.size(), 2u) << plan.dump();
  json cut = call(launcher, "content_install", {{"instanceId", "pack"}, {"plan", plan}});
  json cut_job = orvi_test::wait_for_job(launcher, cut.get<std::string>());
  ASSERT_EQ(cut_job["state"], "failed") << cut_job.dump();
  EXPECT_EQ(cut_job["failedCount"], 1) << cut_job.dump();
  // Sodium's file could be fetched, yet nothing was placed: a plan goes into the instance as a
  // whole or not at all.
  EXPECT_FALSE(stdfs::exists(instance / "mods"));

  // The failed file is fetched again where the plan's run looks for it; the run then fetches
  // only what the failed run's removed folder held and places both in one change.
  api.server().route(orvi_test::kModrinthCdnHost, api_path, orvi_test::FakeResponse::text("api bytes"));
  // Taken after the failed run, so that run's own requests do not count towards the total checked
  // at the end.
  const size_t cdn_before = api.cdn_requests();
  json refetch = call(launcher, "jobs_retry_failed", {{"id", cut.get<std::string>()}});
  ASSERT_TRUE(refetch.is_string()) << refetch.dump();
  json refetched = orvi_test::wait_for_job(launcher, refetch.get<std::string>());
  ASSERT_EQ(refetched["state"], "succeeded") << refetched.dump();
  json installed;
  // The refetch job's id does not lead to the install that follows it, so that install is looked
  // up in the job history. The loop gives it 600 rounds of 50 ms, about 30 seconds plus the time
  // of the calls.
  for (int i = 0; i < 600 && installed.is_null(); ++i) {
    for (const auto& row : call(launcher, "jobs_history", json::object())) {
      // The key is built from the instance and the plan's first project. The failed run has to be
      // left out by its id, or its old "failed" row could be taken for the new run; a row still
      // running is passed over until it ends.
      if (row["key"] == "content:pack:AAAA0001" && row["state"] != "running" && row["id"] != cut)
        installed = row;
    }
    if (installed.is_null()) std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  // Null here means that the wait ran out with no finished install found.
  ASSERT_FALSE(installed.is_null());
  ASSERT_EQ(installed["state"], "succeeded") << installed.dump();
  EXPECT_EQ(orvi_test::read_file(instance / "mods/AAAA0001-VVVV0001.jar"), "sodium bytes");
  EXPECT_EQ(orvi_test::read_file(instance / "mods/BBBB0002-VVVV0002.jar"), "api bytes");
  // One request is the refetch of the Fabric API jar and one is Sodium's jar in the run that
  // follows. A third would mean that the refetched file was not reused.
  EXPECT_EQ(api.cdn_requests() - cdn_before, 2u);
  EXPECT_EQ(install_history(instance).size(), 1u);
  EXPECT_EQ(install_staging_entries(game), 0u);
}

// What an earlier run left in the content store goes at start: staging folders of cut-off or
// failed installs and updates, and the identity cache's unfinished temporary; the store's objects
// and the cache itself stay.
TEST(ContentInstallBridge, TheStartRemovesEarlierRunsLeftovers) {
  // The leftovers are given names of a set form: 32 hex digits for staging folders and
  // temporaries, and 40 for an object, "ab" plus 38 digits, kept in a folder named by its first
  // two.
  const std::string hex(32, 'a');
  stdfs::path store;
  // The callback fills the folder before the launcher starts and also sets the captured path,
  // which is empty until then. Nothing may read that path before this constructor has returned.
  orvi_test::RunningLauncher launcher({}, [&](const stdfs::path& data) {
    write_install_instance(data);
    store = data / "minecraft/.qorn-store";
    orvi_test::write_file(store / ".staging" / hex / "mods/a.jar", "half a download");
    orvi_test::write_file(store / ".staging" / (std::string(31, 'b') + "c") / "0/b.jar", "a failed update");
    orvi_test::write_file(store / (".identity.json." + hex + ".tmp"), "{\"format\":1");
    orvi_test::write_file(store / "identity.json", "{\"format\":1}");
    orvi_test::write_file(store / "objects/ab/keep", "an object");
    orvi_test::write_file(store / "objects/ab" / ("ab" + std::string(38, '1') + ".part-" + hex), "a cut-off copy");
  });
  // The helper wants the game folder, which is the store's parent.
  EXPECT_EQ(install_staging_entries(store.parent_path()), 0u);
  EXPECT_FALSE(stdfs::exists(store / (".identity.json." + hex + ".tmp")));
  EXPECT_TRUE(stdfs::exists(store / "identity.json"));
  EXPECT_TRUE(stdfs::exists(store / "objects/ab/keep"));
  EXPECT_FALSE(stdfs::exists(store / "objects/ab" / ("ab" + std::string(38, '1') + ".part-" + hex)));
  // An empty array and not null: the half-downloaded a.jar was dropped and did not find its way
  // into the instance.
  EXPECT_EQ(call(launcher, "content_list", {{"instanceId", "pack"}, {"kind", "mod"}}), json::array());
}

// A kill once the mod and its dependency are in place and before the job's end is written: the
// next start finds them installed, and the job reads done, offered for no retry.
TEST(ContentInstallBridge, AnInstallKilledOnceItsFilesArePlacedReadsDone) {
  ORVI_SKIP_WITHOUT_TEST_SEAMS();
  orvi_test::FakeModrinthApi api;
  serve_install_projects(api);
  auto env = install_env(api);
  orvi_test::TempDir gates;
  // The gates folder is declared before the kill and the launcher, so it is destroyed after both
  // and stays there for as long as they may use it.
  orvi_test::HeldKill kill(gates.path(), "install-placed");
  // The kill point's variables must be in the list before the launcher is built, since it receives
  // its environment at that moment.
  for (auto& variable : kill.env()) env.push_back(std::move(variable));
  orvi_test::RunningLauncher launcher(env, write_install_instance);
  const stdfs::path instance = launcher.data_dir() / "minecraft/instances/pack";
  json plan = call(launcher, "content_resolve",
                   {{"instanceId", "pack"}, {"projectId", "sodium"}, {"kind", "mod"}, {"source", "modrinth"}});
  ASSERT_EQ(plan.size(), 2u) << plan.dump();
  json job_id = call(launcher, "content_install", {{"instanceId", "pack"}, {"plan", plan}});
  ASSERT_TRUE(job_id.is_string()) << job_id.dump();
  // If the kill does not happen within 60 seconds the test stops here, as the checks below would
  // say nothing about recovery.
  ASSERT_TRUE(kill.kill_once_saved(launcher, job_id.get<std::string>(), std::chrono::seconds(60)));

  // The kill variable is emptied for the second start; left as it was, the new process could be
  // stopped at the same point again.
  launcher.start_again({{"ORVI_TEST_KILL_AT", ""}});
  (void)call(launcher, "content_recovered", json::object());  // the start-up recovery has run
  EXPECT_EQ(orvi_test::read_file(instance / "mods/AAAA0001-VVVV0001.jar"), "sodium bytes");
  EXPECT_EQ(orvi_test::read_file(instance / "mods/BBBB0002-VVVV0002.jar"), "api bytes");
  // The same job id is asked for after the restart, so this also shows that the job outlived the
  // killed process.
  const json job = orvi_test::wait_for_job(launcher, job_id.get<std::string>());
  EXPECT_EQ(job["state"], "succeeded") << job.dump();
  EXPECT_EQ(job["retryable"], false) << job.dump();
  // The flag above is what an interface reads; this checks that the command itself refuses a retry
  // too.
  EXPECT_EQ(launcher.invoke("jobs_retry", json{{"id", job_id}}.dump()).first, 400);
}

// An install holds the instance's content only while it places its files: while its download is
// held, the same instance's mods are switched off, removed, the removal rolled back and the state
// before the first change restored, each at once; the install then places its file.
TEST(ContentInstallBridge, ChangesGoAheadWhileAnInstallDownloads) {
  ORVI_SKIP_WITHOUT_TEST_SEAMS();
  orvi_test::FakeModrinthApi api;
  api.add_project({.id = "CCCC0003", .slug = "lithium", .title = "Lithium"});
  api.add_version(orvi_test::FakeModrinthApi::version("CCCC0003", "VVVV0003", {"fabric"}, {"1.20.1"}), "lithium");
  // The gate holds the file's answer until it is released, with a limit of 60 seconds. All the
  // changes below have to fit into that time.
  orvi_test::HeldRoute gate(std::chrono::seconds(60));
  api.server().route(orvi_test::kModrinthCdnHost, "/data/CCCC0003/versions/VVVV0003/CCCC0003-VVVV0003.jar",
                     gate.handler(orvi_test::FakeResponse::text("lithium")));
  orvi_test::RunningLauncher launcher(install_env(api), [](const stdfs::path& data) {
    write_install_instance(data);
    orvi_test::write_file(data / "minecraft/instances/pack/mods/a.jar", "a");
    orvi_test::write_file(data / "minecraft/instances/pack/mods/b.jar", "b");
  });
  const stdfs::path mods = launcher.data_dir() / "minecraft/instances/pack/mods";
  json plan = call(launcher, "content_resolve",
                   {{"instanceId", "pack"}, {"projectId", "CCCC0003"}, {"kind", "mod"}, {"source", "modrinth"}});
  ASSERT_EQ(plan.size(), 1u) << plan.dump();
  json job_id = call(launcher, "content_install", {{"instanceId", "pack"}, {"plan", plan}});
  ASSERT_TRUE(job_id.is_string()) << job_id.dump();
  // Without this wait the changes could run before the download had begun, and the test would pass
  // without having tried the overlap.
  ASSERT_TRUE(gate.wait_reached());

  const json a = {{"instanceId", "pack"}, {"kind", "mod"}, {"fileName", "a.jar"}};
  json off = a;
  off["enabled"] = false;
  EXPECT_TRUE(call(launcher, "content_set_enabled", off).is_null());
  EXPECT_TRUE(call(launcher, "content_remove", {{"instanceId", "pack"}, {"kind", "mod"}, {"fileName", "b.jar"}}).is_null());
  EXPECT_FALSE(stdfs::exists(mods / "b.jar"));
  const json history = call(launcher, "content_history", {{"instanceId", "pack"}});
  // The one entry is the removal of b.jar, so its id is the one to roll back below.
  ASSERT_EQ(history.size(), 1u) << history.dump();  // a switch writes no entry
  EXPECT_TRUE(call(launcher, "content_rollback", {{"instanceId", "pack"}, {"id", history[0]["id"]}}).is_null());
  EXPECT_EQ(orvi_test::read_file(mods / "b.jar"), "b");
  // By now b.jar is back through the rollback, and a.jar, still switched off, is what differs from
  // the first state. That fits the answer of 1.
  EXPECT_EQ(call(launcher, "content_restore_snapshot", {{"instanceId", "pack"}}), 1);
  EXPECT_EQ(orvi_test::read_file(mods / "a.jar"), "a");

  // Released after the last change and not earlier, or the install could finish in the middle of
  // them.
  gate.release();
  json job = orvi_test::wait_for_job(launcher, job_id.get<std::string>());
  ASSERT_EQ(job["state"], "succeeded") << job.dump();
  EXPECT_EQ(orvi_test::read_file(mods / "CCCC0003-VVVV0003.jar"), "lithium");
  // The install adds its own jar to the folder as it now stands: the restored a.jar and b.jar keep
  // their names and contents.
  EXPECT_EQ(orvi_test::read_file(mods / "a.jar"), "a");
  EXPECT_EQ(orvi_test::read_file(mods / "b.jar"), "b");
}
