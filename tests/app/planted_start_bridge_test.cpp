// Names planted in the game folder by another program before a start, with an old-layout instance
// to move: the look for what a cut move of the migration left, and the read of the ledger it may
// lead to, come before the bridge. Whatever lies planted, the bridge's address comes within 2 s of
// a plain start's and a quit during the start ends the launcher in time. Through the real program.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "support/instance_record.h"
#include "support/running_launcher.h"
#include "support/temp_dir.h"

namespace {

namespace stdfs = std::filesystem;
using namespace std::chrono_literals;

std::string planted_hex(size_t i) {
  const std::string n = std::to_string(i);
  return std::string(32 - n.size(), 'c') + n;
}

void plant_file(const stdfs::path& p, const std::string& bytes) { std::ofstream(p, std::ios::binary) << bytes; }

// An old-layout instance and 3,000 version folders, and 3,000 folders in `instances` of a move
// copy's name that no move of the migration makes.
void plant_copies_and_versions(const stdfs::path& game) {
  orvi_test::write_instance_record(game / "versions/Old", "1.20.1", {}, "Old");
  for (size_t i = 0; i < 3'000; ++i) {
    stdfs::create_directories(game / "versions" / ("v" + std::to_string(i)));
    stdfs::create_directories(game / "instances" / (".qorn-removing-" + planted_hex(i) + "-x" + std::to_string(i)));
  }
}

// An old-layout instance, the mark its move writes once the copy stands (so the ledger is read
// before the migration), and 20,000 records the check refuses.
void plant_mark_and_records(const stdfs::path& game) {
  orvi_test::write_instance_record(game / "versions/Old", "1.20.1", {}, "Old");
  const std::string hex = "0123456789abcdef0123456789abcdef";
  const nlohmann::json mark{{"source", "Old"},
                            {"target", (game / "instances/Old").string()},
                            {"copy", (game / "instances" / (".qorn-removing-" + hex + "-Old") / "Old").string()},
                            {"inode", 1}};
  orvi_test::write_file(game / "versions" / (".qorn-moved-" + hex), mark.dump());
  const stdfs::path records = game.parent_path() / "own-work";
  stdfs::create_directories(records);
  for (size_t i = 0; i < 20'000; ++i) plant_file(records / planted_hex(i), "relative/record");
}

std::chrono::milliseconds as_ms(std::chrono::steady_clock::duration d) {
  return std::chrono::duration_cast<std::chrono::milliseconds>(d);
}

}  // namespace

TEST(PlantedStartBridge, WhateverLiesPlantedTheAddressComesWithinTwoSecondsOfAPlainStart) {
#ifndef ORVI_TEST_SEAMS_BUILT
  GTEST_SKIP() << "the launcher was built without the test seams (ORVI_TEST_SEAMS)";
#endif
  struct Row {
    const char* what;
    std::function<void(const stdfs::path& game)> plant;
    orvi_test::RunningLauncher::Env env;
    bool moved;  // the old instance moves in this start
  };
  const std::vector<Row> rows = {
      {"3,000 copy-named folders and 3,000 versions", plant_copies_and_versions, {}, true},
      // The read, slowed as a loaded disk slows it, would take 100 s: the old instance waits.
      {"a mark of the exact form and 20,000 refused records", plant_mark_and_records,
       {{"ORVI_TEST_OWN_WORK_RECORD_PAUSE_MS", "5"}}, false},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.what);
    // A timing taken under load only ever comes out longer: up to three tries, each on fresh
    // folders, a plain start and then the planted one, each timed to its address without what it
    // waited for a processor; the first within the bound ends them. The last try's program is
    // looked at after.
    std::optional<orvi_test::RunningLauncher> launcher;
    std::chrono::steady_clock::duration plain{}, planted{};
    for (int attempt = 0; attempt < 3 && (attempt == 0 || planted >= plain + 2s); ++attempt) {
      launcher.reset();
      // The start's own work after the address is not waited for.
      launcher.emplace(orvi_test::RunningLauncher::Env{{orvi_test::RunningLauncher::kDuringStartWork, "yes"}});
      plain = launcher->plain_start_took();
      row.plant(launcher->data_dir() / "minecraft");
      launcher->start_again(row.env);
      planted = launcher->address_took();
    }
    EXPECT_LT(planted, plain + 2s) << as_ms(planted).count() << " ms against " << as_ms(plain).count()
                                   << " ms (each without its wait for a processor; the last of three tries)";
    const stdfs::path game = launcher->data_dir() / "minecraft";
    const auto [status, body] = launcher->invoke("instances_list", "{}");
    EXPECT_EQ(status, 200);
    EXPECT_EQ(body.find("\"Old\"") != std::string::npos, row.moved) << body;
    EXPECT_EQ(stdfs::exists(game / "versions/Old/Orvi/instance.json"), !row.moved);
    const auto quit = launcher->quit_timed(30s);
    EXPECT_TRUE(quit.ended);
    EXPECT_LT(quit.took, 5s);
  }
}

// A quit as soon as the start is under way (its first line logged) ends the launcher within 5 s,
// wherever in the start it lands: the look over the planted names asks for it between entries.
TEST(PlantedStartBridge, AQuitDuringTheLookOverPlantedNamesEndsTheLauncher) {
  orvi_test::RunningLauncher launcher;
  const stdfs::path game = launcher.data_dir() / "minecraft";
  launcher.send_term();
  ASSERT_TRUE(launcher.wait_stopped());
  plant_copies_and_versions(game);
  const auto starts_logged = [&] {
    const std::string log = orvi_test::launcher_log_text(launcher);
    size_t n = 0;
    for (size_t at = log.find("启动器已启动"); at != std::string::npos; at = log.find("启动器已启动", at + 1)) ++n;
    return n;
  };
  const size_t before = starts_logged();
  launcher.start_again_unserved();
  ASSERT_TRUE(orvi_test::comes_within([&] { return starts_logged() > before; }, 30s));
  const auto quit = launcher.quit_timed(60s);
  EXPECT_TRUE(quit.ended) << "the launcher did not end within 60 s";
  EXPECT_LT(quit.took, 5s);
}
