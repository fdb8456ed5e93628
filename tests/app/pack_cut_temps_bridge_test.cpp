// What a kill leaves of the files a pack job was writing, in the real program: an import killed
// while an entry's temporary file stands in its work folder, then retried, and an update into an
// instance on a disk of its own killed while it copies a file in, then settled at the next start,
// leave none of the writer's temporary files in the instance. A quit while that settle is under
// way ends at once, and the next start finishes the settle.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/fs/atomic.h"
#include "fakes/http_server.h"
#include "support/bind_mounts.h"
#include "support/desktop_stand_ins.h"
#include "support/held_kill.h"
#include "support/pack_files.h"
#include "support/running_launcher.h"
#include "support/version_fixtures.h"

namespace stdfs = std::filesystem;
using nlohmann::json;
using orvi_test::call;

namespace {

// The writer's temporary files anywhere under `dir` (links not followed), relative to it.
std::vector<std::string> temps_under(const stdfs::path& dir) {
  std::vector<std::string> out;
  for (const auto& rel : orvi_test::tree_of(dir))
    if (launcher_core::fs::atomic::is_temp_file_name(stdfs::path(rel).filename().string())) out.push_back(rel);
  return out;
}

// `count` override files of a pack, in a folder of their own, each named by its number.
std::vector<orvi_test::PackEntry> config_files(const std::string& prefix, int count, const std::string& version) {
  std::vector<orvi_test::PackEntry> out;
  for (int i = 0; i < count; ++i)
    out.push_back({prefix + "config/sub/c" + std::to_string(i) + ".txt", "v" + version + " " + std::to_string(i)});
  return out;
}

}  // namespace

// Killed while the first entry's temporary file is in the work folder: the retry imports the pack
// whole, with no temporary file in the instance, run after run.
TEST(PackCutTempsBridge, AnImportKilledWhileItWritesAnEntryAndRetriedLeavesNoTemporaryFile) {
  ORVI_SKIP_WITHOUT_TEST_SEAMS();
  if (!stdfs::exists("/usr/lib/jvm")) GTEST_SKIP() << "no Java installed on this computer";
  constexpr int kRuns = 20;
  orvi_test::TempDir tmp;
  const auto pack = tmp / "Cut Pack.zip";
  const json components = {{"formatVersion", 1},
                           {"components", {{{"uid", "net.minecraft"}, {"version", orvi_test::kModernId}}}}};
  auto entries = config_files("Pack/.minecraft/", 40, "1");
  entries.push_back({"Pack/mmc-pack.json", components.dump()});
  entries.push_back({"Pack/instance.cfg", "name=Cut Pack\n"});
  orvi_test::write_pack(pack, entries);
  orvi_test::write_file(tmp / "pick", pack.string() + "\n");
  auto server = orvi_test::version_fixtures().serve();
  // The program as it runs, and with openat2 refused (its folders reached a name at a time).
  for (const char* refused : {"", "EPERM"}) {
    SCOPED_TRACE(*refused ? "openat2 refused" : "openat2 answered");
    auto env = orvi_test::picker_env(tmp.path(), tmp / "pick", server->port());
    if (*refused) env.emplace_back(orvi_test::RunningLauncher::kRefuseOpenat2, refused);
    orvi_test::RunningLauncher launcher(env);
    const stdfs::path game = launcher.data_dir() / "minecraft";

    for (int run = 0; run < kRuns; ++run) {
      SCOPED_TRACE("run " + std::to_string(run));
      // A gate of its own each run: one opened before holds nothing.
      const stdfs::path gate = tmp / (std::string(refused) + std::to_string(run));
      stdfs::create_directories(gate);
      orvi_test::HeldKill kill(gate, "pack-entry-staged");
      launcher.send_term();
      ASSERT_TRUE(launcher.wait_stopped());
      launcher.start_again(kill.env());
      json choice = call(launcher, "modpack_pick", json::object());
      ASSERT_TRUE(choice.is_object()) << choice.dump();
      json job_id = call(launcher, "modpack_import", {{"token", choice["token"]}, {"name", "Cut " + std::to_string(run)}});
      ASSERT_TRUE(job_id.is_string()) << job_id.dump();
      ASSERT_TRUE(kill.kill_once_saved(launcher, job_id.get<std::string>(), std::chrono::seconds(120)));
      // The cut left the entry's temporary file in the kept work folder.
      ASSERT_FALSE(temps_under(game / ".qorn-tmp").empty());

      launcher.start_again({{"ORVI_TEST_KILL_AT", ""}});
      ASSERT_EQ(orvi_test::wait_for_job(launcher, job_id.get<std::string>())["state"], "interrupted");
      json retried = call(launcher, "jobs_retry", {{"id", job_id}});
      ASSERT_TRUE(retried.is_string()) << retried.dump();
      const json done = orvi_test::wait_for_job(launcher, retried.get<std::string>(), std::chrono::seconds(120));
      ASSERT_EQ(done["state"], "succeeded") << done.dump();
      const stdfs::path dir = game / "instances" / done["instanceId"].get<std::string>();
      EXPECT_EQ(temps_under(dir), std::vector<std::string>{});
      EXPECT_EQ(orvi_test::read_file(dir / "config/sub/c0.txt"), "v1 0");
      EXPECT_EQ(orvi_test::read_file(dir / "config/sub/c39.txt"), "v1 39");
    }
  }
}

// `instances` on a tmpfs of its own, so the update copies each file in through the atomic writer.
// Killed while it copies one: the next start puts the instance back as it was, with no temporary
// file in it, run after run. In the last run the settle goes slowly and a quit comes while it is
// under way: the program ends within 5 s, and the start after it finishes the settle. A quit
// while the update places its files ends as soon.
TEST(PackCutTempsBridge, AnUpdateKilledWhileItCopiesAFileInIsSettledWithNoTemporaryFile) {
  ORVI_SKIP_WITHOUT_TEST_SEAMS();
  if (!stdfs::exists("/usr/lib/jvm")) GTEST_SKIP() << "no Java installed on this computer";
  if (!orvi_test::bind_mounts_allowed()) GTEST_SKIP() << "mounts are not allowed here (they need root)";
  constexpr int kRuns = 20;
  constexpr int kFiles = 60;
  orvi_test::TempDir tmp;
  const auto v1 = tmp / "pack-1.0.mrpack";
  const auto v2 = tmp / "pack-2.0.mrpack";
  auto one = config_files("overrides/", kFiles, "1.0");
  one.push_back({"modrinth.index.json", orvi_test::modern_mrpack_index("1.0").dump()});
  auto two = config_files("overrides/", kFiles, "2.0");
  two.push_back({"modrinth.index.json", orvi_test::modern_mrpack_index("2.0").dump()});
  orvi_test::write_pack(v1, one);
  orvi_test::write_pack(v2, two);
  orvi_test::write_file(tmp / "choice", v1.string());
  auto server = orvi_test::version_fixtures().serve();
  auto env = orvi_test::picker_env(tmp.path(), tmp / "choice", server->port());
  orvi_test::RunningLauncher launcher(env);
  const stdfs::path game = launcher.data_dir() / "minecraft";
  orvi_test::BindMounts mounts;  // undone before the launcher's folders go
  launcher.send_term();
  ASSERT_TRUE(launcher.wait_stopped());
  ASSERT_TRUE(mounts.tmpfs(game / "instances"));
  launcher.start_again();
  json picked = call(launcher, "modpack_pick", json::object());
  ASSERT_TRUE(picked.is_object()) << picked.dump();
  json import_job = call(launcher, "modpack_import", {{"token", picked["token"]}, {"name", "Pack"}});
  ASSERT_EQ(orvi_test::wait_for_job(launcher, import_job.get<std::string>(), std::chrono::seconds(120))["state"],
            "succeeded");
  const stdfs::path dir = game / "instances/Pack";
  const stdfs::path marker = dir / "Orvi/pack-update-applying";
  orvi_test::write_file(tmp / "choice", v2.string());

  for (int run = 0; run < kRuns; ++run) {
    SCOPED_TRACE("run " + std::to_string(run));
    const bool last = run + 1 == kRuns;
    stdfs::create_directories(tmp / std::to_string(run));
    orvi_test::HeldKill kill(tmp / std::to_string(run), "update-file-copying");
    launcher.send_term();
    ASSERT_TRUE(launcher.wait_stopped());
    launcher.start_again(kill.env());
    json preview = call(launcher, "modpack_update_preview_file", {{"instanceId", "Pack"}});
    ASSERT_TRUE(preview.is_object()) << preview.dump();
    json job_id = call(launcher, "modpack_update_start", {{"token", preview["token"]}, {"options", json::object()}});
    ASSERT_TRUE(job_id.is_string()) << job_id.dump();
    ASSERT_TRUE(kill.kill_once_saved(launcher, job_id.get<std::string>(), std::chrono::seconds(120)));
    ASSERT_TRUE(stdfs::exists(marker));
    ASSERT_FALSE(temps_under(dir).empty()) << "the cut copy left its temporary file";

    if (last) {
      // Each file back takes a while, as on a loaded disk; the quit comes once the settle has begun
      // (its first step takes the temporary file away).
      launcher.start_again({{"ORVI_TEST_KILL_AT", ""}, {"ORVI_TEST_PACK_UNDO_PAUSE_MS", "200"}});
      ASSERT_TRUE(orvi_test::comes_within([&] { return temps_under(dir).empty(); }, std::chrono::seconds(60)));
      ASSERT_TRUE(stdfs::exists(marker)) << "the settle was over before the quit";
      const auto quit = launcher.quit_timed(std::chrono::seconds(30));
      ASSERT_TRUE(quit.ended);
      EXPECT_LT(quit.took, std::chrono::seconds(5));
      EXPECT_TRUE(stdfs::exists(marker)) << "the rest is left for the next start";
      launcher.start_again({{"ORVI_TEST_PACK_UNDO_PAUSE_MS", ""}});
    } else {
      launcher.start_again({{"ORVI_TEST_KILL_AT", ""}});
    }
    ASSERT_TRUE(orvi_test::comes_within([&] { return !stdfs::exists(marker); }, std::chrono::seconds(60)));
    EXPECT_EQ(temps_under(dir), std::vector<std::string>{});
    for (int i : {0, kFiles - 1}) EXPECT_EQ(orvi_test::read_file(dir / ("config/sub/c" + std::to_string(i) + ".txt")),
                                            "v1.0 " + std::to_string(i));
  }

  // A quit while the update itself places its files, slowly: it ends within 5 s, and the next
  // start puts the instance back as it was.
  launcher.send_term();
  ASSERT_TRUE(launcher.wait_stopped());
  launcher.start_again({{"ORVI_TEST_PACK_PLACE_PAUSE_MS", "200"}});
  json preview = call(launcher, "modpack_update_preview_file", {{"instanceId", "Pack"}});
  ASSERT_TRUE(preview.is_object()) << preview.dump();
  json job_id = call(launcher, "modpack_update_start", {{"token", preview["token"]}, {"options", json::object()}});
  ASSERT_TRUE(job_id.is_string()) << job_id.dump();
  ASSERT_TRUE(orvi_test::comes_within([&] { return stdfs::exists(marker); }, std::chrono::seconds(60)));
  const auto quit = launcher.quit_timed(std::chrono::seconds(30));
  ASSERT_TRUE(quit.ended);
  EXPECT_LT(quit.took, std::chrono::seconds(5));
  launcher.start_again({{"ORVI_TEST_PACK_PLACE_PAUSE_MS", ""}});
  ASSERT_TRUE(orvi_test::comes_within([&] { return !stdfs::exists(marker); }, std::chrono::seconds(60)));
  EXPECT_EQ(temps_under(dir), std::vector<std::string>{});
  for (int i : {0, kFiles - 1})
    EXPECT_EQ(orvi_test::read_file(dir / ("config/sub/c" + std::to_string(i) + ".txt")), "v1.0 " + std::to_string(i));
}
