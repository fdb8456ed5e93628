// A flow that downloads into the game folder's held work folder keeps a failed file by the
// folder's real path: the task center's retry of only the failed files holds the folder again and
// finishes the work, and no job record, log line or row of the local reuse index names the
// descriptor the folder was reached through while the first job ran. Through the real program.
#include <gtest/gtest.h>

#include <sqlite3.h>

#include <chrono>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "fakes/curseforge_api.h"
#include "fakes/modrinth_api.h"
#include "fakes/test_ca.h"
#include "support/instance_record.h"
#include "support/running_launcher.h"
#include "support/temp_dir.h"
#include "support/version_fixtures.h"
#include "support/zip_files.h"

namespace stdfs = std::filesystem;
using nlohmann::json;
using orvi_test::call;

namespace {

constexpr std::string_view kDescriptor = "/proc/self/fd/";

// Every path the reuse index keeps.
std::vector<std::string> index_paths(const stdfs::path& data) {
  std::vector<std::string> out;
  const stdfs::path db = data / "hydrator-index.sqlite";
  if (!stdfs::exists(db)) return out;
  sqlite3* h = nullptr;
  if (sqlite3_open(db.c_str(), &h) != SQLITE_OK) {
    sqlite3_close(h);
    return out;
  }
  sqlite3_stmt* st = nullptr;
  if (sqlite3_prepare_v2(h, "SELECT path FROM files", -1, &st, nullptr) == SQLITE_OK)
    while (sqlite3_step(st) == SQLITE_ROW) out.emplace_back(reinterpret_cast<const char*>(sqlite3_column_text(st, 0)));
  sqlite3_finalize(st);
  sqlite3_close(h);
  return out;
}

// The row of the job under `key` other than `first` once it has ended; null when none within 30 s.
json later_job(orvi_test::RunningLauncher& launcher, const std::string& key, const json& first) {
  for (int i = 0; i < 600; ++i) {
    for (const auto& row : call(launcher, "jobs_history", json::object()))
      if (row["key"] == key && row["id"] != first && row["state"] != "running") return row;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return nullptr;
}

}  // namespace

TEST(StagedRetryBridge, ARetryOfTheFailedFilesOfAStagedDownloadFinishesTheWork) {
  ORVI_SKIP_WITHOUT_TEST_SEAMS();
  // One row a flow that downloads through the held work folder: how it starts, where its
  // download is served, its job's key and what is in place once it is done.
  struct Flow {
    const char* what;
    std::string host;
    std::string path;
    std::string key;
    std::function<json(orvi_test::RunningLauncher&)> start;
    std::function<bool(const stdfs::path& game)> done;
  };
  orvi_test::FakeCurseForgeApi cf;
  cf.add_mod({{"id", 17001}, {"name", "Sky Island"}, {"classId", 17}});
  const std::string map = orvi_test::zip_bytes({{"Sky Island/level.dat", "nbt"}});
  cf.add_file({{"id", 170010}, {"modId", 17001}, {"fileName", "map.zip"}, {"releaseType", 1},
               {"fileLength", map.size()}, {"gameVersions", {orvi_test::kModernId}},
               {"hashes", json::array({{{"value", orvi_test::sha1_hex_of(map)}, {"algo", 1}}})}},
              map);
  const std::vector<Flow> flows = {
      {"a map install", "edge.forgecdn.net", "/files/170010/map.zip", "map-install:one:17001",
       [](orvi_test::RunningLauncher& l) {
         return call(l, "maps_install", {{"instanceId", "one"}, {"projectId", "17001"}, {"title", "Sky Island"}});
       },
       [](const stdfs::path& game) { return stdfs::exists(game / "instances/one/saves/Sky Island/level.dat"); }},
  };
  for (const auto& f : flows) {
    SCOPED_TRACE(f.what);
    cf.server().route(f.host, f.path, orvi_test::FakeResponse::status_only(404));
    std::string connect;
    for (const auto& to : cf.connect_to())
      connect += (connect.empty() ? "" : ",") + to.host + ":443:127.0.0.1:" + std::to_string(to.to_port);
    orvi_test::RunningLauncher::Env env{{"QORN_CURSEFORGE_KEY", "k-retry"},
                                        {"ORVI_TEST_CA_FILE", orvi_test::TestCa::shared().ca_file().string()},
                                        {"ORVI_TEST_CONNECT_TO", connect}};
    orvi_test::RunningLauncher launcher(env, [&](const stdfs::path& data) {
      orvi_test::write_instance_record(data / "minecraft/instances/one", orvi_test::kModernId, {}, "one");
    });
    const stdfs::path game = launcher.data_dir() / "minecraft";

    const json cut = f.start(launcher);
    ASSERT_TRUE(cut.is_string()) << cut.dump();
    const json cut_job = orvi_test::wait_for_job(launcher, cut.get<std::string>());
    ASSERT_EQ(cut_job["state"], "failed") << cut_job.dump();
    EXPECT_EQ(cut_job["failedCount"], 1) << cut_job.dump();
    EXPECT_EQ(cut_job.dump().find(kDescriptor), std::string::npos) << cut_job.dump();

    cf.server().route(f.host, f.path, orvi_test::FakeResponse::text(map));
    const json refetch = call(launcher, "jobs_retry_failed", {{"id", cut}});
    ASSERT_TRUE(refetch.is_string()) << refetch.dump();
    const json refetched = orvi_test::wait_for_job(launcher, refetch.get<std::string>());
    EXPECT_EQ(refetched["state"], "succeeded") << refetched.dump();
    const json finished = later_job(launcher, f.key, cut);
    ASSERT_FALSE(finished.is_null());
    EXPECT_EQ(finished["state"], "succeeded") << finished.dump();
    EXPECT_TRUE(f.done(game));

    const std::string history = call(launcher, "jobs_history", json::object()).dump();
    EXPECT_EQ(history.find(kDescriptor), std::string::npos) << history;
    launcher.send_term();
    ASSERT_TRUE(launcher.wait_stopped(std::chrono::seconds(20)));
    const std::string log = orvi_test::launcher_log_text(launcher);
    EXPECT_NE(log.find("补齐失败文件"), std::string::npos) << "the log is read";
    const auto at = log.find(kDescriptor);
    EXPECT_EQ(at, std::string::npos) << log.substr(at == std::string::npos ? 0 : (at > 300 ? at - 300 : 0), 600);
    const auto kept = index_paths(launcher.data_dir());
    EXPECT_FALSE(kept.empty()) << "the index keeps what was downloaded";
    for (const auto& p : kept) EXPECT_FALSE(p.starts_with(kDescriptor)) << p;
  }
}
