// The start's pass through the ledger of the launcher's own work, through the program, slowed as a
// loaded disk slows it: a quit during the pass ends it between two records, so the launcher ends
// in time; the next start reads what was left.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "support/instance_record.h"
#include "support/running_launcher.h"
#include "support/temp_dir.h"

namespace {

namespace stdfs = std::filesystem;
using namespace std::chrono_literals;

constexpr size_t kPlanted = 20'000;

// `kPlanted` records the check refuses (each names a relative path) in the ledger of `data`.
void plant_refused_records(const stdfs::path& data) {
  stdfs::create_directories(data / "own-work");
  for (size_t i = 0; i < kPlanted; ++i) {
    const std::string n = std::to_string(i);
    std::ofstream(data / "own-work" / (std::string(32 - n.size(), 'c') + n), std::ios::binary) << "relative/record";
  }
}

// An old-layout instance in the game folder of `data`, which the start moves into `instances`.
void plant_old_instance(const stdfs::path& data) {
  orvi_test::write_instance_record(data / "minecraft/versions/Old", "1.20.1", {}, "Old");
}

size_t ledger_entries(const stdfs::path& dir) {
  size_t n = 0;
  std::error_code ec;
  for (stdfs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) ++n;
  return n;
}

}  // namespace

// 20,000 planted records the check refuses (each names a relative path), read at 5 ms a record:
// the whole pass would take 100 s.
TEST(OwnWorkQuitBridge, AQuitDuringTheStartsPassEndsItBetweenRecords) {
#ifndef ORVI_TEST_SEAMS_BUILT
  GTEST_SKIP() << "the launcher was built without the test seams (ORVI_TEST_SEAMS)";
#endif
  orvi_test::RunningLauncher launcher({{"ORVI_TEST_OWN_WORK_RECORD_PAUSE_MS", "5"}}, plant_refused_records);
  const stdfs::path records = launcher.data_dir() / "own-work";
  // The pass is under way: it has removed its first refused records.
  ASSERT_TRUE(orvi_test::comes_within([&] { return ledger_entries(records) < kPlanted; }, 60s));
  const auto quit = launcher.quit_timed(30s);
  EXPECT_TRUE(quit.ended) << "the launcher did not end within 30 s";
  EXPECT_LT(quit.took, 5s);
  EXPECT_EQ(quit.code, 0);
  EXPECT_GT(ledger_entries(records), kPlanted / 2) << "the pass ran on after the quit";

  // The next start, at full speed, reads the rest.
  launcher.start_again({{"ORVI_TEST_OWN_WORK_RECORD_PAUSE_MS", ""}});
  EXPECT_TRUE(orvi_test::comes_within([&] { return ledger_entries(records) == 0; }, 120s)) << ledger_entries(records) << " left";
}

// The same ledger with an old-layout instance to move: where no cut move of the migration lies in
// its places, the ledger is left to the start's pass in the background, so the bridge's address
// comes within 2 s of a plain start's and the instance is moved and listed. A file planted under a
// mark's name, or a folder under a move copy's name that no move of the migration makes, is none.
TEST(OwnWorkQuitBridge, AnOldInstanceToMoveDoesNotHoldTheBridgeForTheLedger) {
#ifndef ORVI_TEST_SEAMS_BUILT
  GTEST_SKIP() << "the launcher was built without the test seams (ORVI_TEST_SEAMS)";
#endif
  struct Row {
    const char* what;
    std::string planted;  // below the game folder; a name ending in '/' is a folder
  };
  const std::string hex = "0123456789abcdef0123456789abcdef";
  const std::vector<Row> rows = {
      {"nothing of a cut move", ""},
      {"a file under a mark's name", "versions/.qorn-moved-" + hex},
      {"a folder under a move copy's name", "instances/.qorn-removing-" + hex + "-Elsewhere/"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.what);
    // A plain start's time to its address, then one with the ledger's (the whole pass would take
    // 100 s). A timing taken under load only ever comes out longer: up to three tries, each on
    // fresh folders, each start timed without what it waited for a processor; the first within
    // the bound ends them. The last try's program is looked at after.
    std::optional<orvi_test::RunningLauncher> launcher;
    std::chrono::steady_clock::duration plain{}, planted{};
    for (int attempt = 0; attempt < 3 && (attempt == 0 || planted >= plain + 2s); ++attempt) {
      launcher.reset();
      launcher.emplace();
      const stdfs::path data = launcher->data_dir();
      plain = launcher->plain_start_took();
      plant_refused_records(data);
      plant_old_instance(data);
      if (row.planted.ends_with('/')) stdfs::create_directories(data / "minecraft" / row.planted);
      else if (!row.planted.empty()) orvi_test::write_file(data / "minecraft" / row.planted, "{}");
      launcher->start_again({{"ORVI_TEST_OWN_WORK_RECORD_PAUSE_MS", "5"}});
      planted = launcher->address_took();
    }
    EXPECT_LT(planted, plain + 2s) << std::chrono::duration_cast<std::chrono::milliseconds>(planted).count() << " ms against "
                                   << std::chrono::duration_cast<std::chrono::milliseconds>(plain).count()
                                   << " ms (each without its wait for a processor; the last of three tries)";
    const auto [status, body] = launcher->invoke("instances_list", "{}");
    EXPECT_EQ(status, 200);
    EXPECT_NE(body.find("\"Old\""), std::string::npos) << body;
    const auto quit = launcher->quit_timed(30s);
    EXPECT_TRUE(quit.ended);
    EXPECT_LT(quit.took, 5s);
  }
}

// Where a cut move of the migration lies in its places (a mark of its move of the old instance in
// `versions`), the ledger is read before the migration, while the launcher starts: a quit then
// ends that read between records.
TEST(OwnWorkQuitBridge, AQuitDuringTheReadBeforeTheMigrationEndsIt) {
#ifndef ORVI_TEST_SEAMS_BUILT
  GTEST_SKIP() << "the launcher was built without the test seams (ORVI_TEST_SEAMS)";
#endif
  orvi_test::RunningLauncher launcher;
  const stdfs::path data = launcher.data_dir();
  launcher.send_term();
  ASSERT_TRUE(launcher.wait_stopped());
  plant_refused_records(data);
  plant_old_instance(data);
  // The mark the migration's move of `Old` writes once its copy stands in `instances`.
  const stdfs::path game = data / "minecraft";
  const std::string hex = "0123456789abcdef0123456789abcdef";
  nlohmann::json mark{{"source", "Old"},
                      {"target", (game / "instances/Old").string()},
                      {"copy", (game / "instances" / (".qorn-removing-" + hex + "-Old") / "Old").string()},
                      {"inode", 1}};
  orvi_test::write_file(game / "versions" / (".qorn-moved-" + hex), mark.dump());
  launcher.start_again_unserved({{"ORVI_TEST_OWN_WORK_RECORD_PAUSE_MS", "5"}});
  // The read is under way (100 s in all): it has removed its first refused records.
  const stdfs::path records = data / "own-work";
  ASSERT_TRUE(orvi_test::comes_within([&] { return ledger_entries(records) < kPlanted; }, 60s));
  const auto quit = launcher.quit_timed(30s);
  EXPECT_TRUE(quit.ended) << "the launcher did not end within 30 s";
  EXPECT_LT(quit.took, 5s);
  EXPECT_EQ(quit.code, 0);
  EXPECT_TRUE(stdfs::is_regular_file(data / "minecraft/versions/Old/Orvi/instance.json")) << "the migration ran on";
}
