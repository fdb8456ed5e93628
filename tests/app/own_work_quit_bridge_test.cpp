// The start's pass through the ledger of the launcher's own work, through the program, slowed as a
// loaded disk slows it: a quit during the pass ends it between two records, so the launcher ends
// in time; the next start reads what was left.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>

#include "support/running_launcher.h"
#include "support/temp_dir.h"

namespace {

namespace stdfs = std::filesystem;
using namespace std::chrono_literals;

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
  constexpr size_t kPlanted = 20'000;
  orvi_test::RunningLauncher launcher({{"ORVI_TEST_OWN_WORK_RECORD_PAUSE_MS", "5"}}, [](const stdfs::path& data) {
    stdfs::create_directories(data / "own-work");
    for (size_t i = 0; i < kPlanted; ++i) {
      const std::string n = std::to_string(i);
      std::ofstream(data / "own-work" / (std::string(32 - n.size(), 'c') + n), std::ios::binary) << "relative/record";
    }
  });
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
