// The Storage page's scan and clean, driven through the bridge: what the scan counts is what the
// clean removes (nothing behind a linked or mounted folder is either), and a quit during a long
// clean ends the launcher at once, leaving the rest to the next clean.
#include <sys/stat.h>
#include <unistd.h>
#include <utime.h>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <set>
#include <string>
#include <thread>
#include <utility>

#include <nlohmann/json.hpp>

#include "support/bind_mounts.h"
#include "support/fifo_gate.h"
#include "support/running_launcher.h"
#include "support/temp_dir.h"

namespace {

namespace stdfs = std::filesystem;
using nlohmann::json;
using namespace std::chrono_literals;

// The answer's limit is there for a hang only: on a loaded disk a clean of 200,000 files takes
// minutes.
json answer(orvi_test::RunningLauncher& launcher, const char* command, std::string args = "{}") {
  const auto [status, body] = launcher.invoke(command, std::move(args), {}, 300s);
  EXPECT_EQ(status, 200) << body;
  json j = json::parse(body, nullptr, false);
  return j.contains("data") ? j["data"] : j;
}

}  // namespace

TEST(StorageCleanBridge, ALinkedLogsFolderIsNeitherCountedNorCleaned) {
  orvi_test::TempDir outside;
  const time_t week_ago = std::time(nullptr) - 7 * 86400;
  for (int i = 1; i <= 5; ++i) {
    const stdfs::path log = outside / ("orvi." + std::to_string(i) + ".log");
    orvi_test::write_file(log, std::string(100 * i, 'l'));
    utimbuf t{week_ago + i, week_ago + i};
    ::utime(log.c_str(), &t);
  }
  orvi_test::RunningLauncher launcher({}, [&](const stdfs::path& data) {
    stdfs::create_directories(data);
    stdfs::remove_all(data / "logs");
    stdfs::create_directory_symlink(outside.path(), data / "logs");
  });
  const std::set<std::string> before = orvi_test::tree_of(outside.path());
  const json scanned = answer(launcher, "storage_scan");
  EXPECT_EQ(scanned["cacheFiles"], 0) << scanned.dump();
  EXPECT_EQ(scanned["cacheBytes"], 0) << scanned.dump();
  const json cleaned = answer(launcher, "storage_clean_cache");
  EXPECT_EQ(cleaned["removedFiles"], 0) << cleaned.dump();
  for (const auto& name : before)
    if (name.ends_with(".log") && name.starts_with("orvi.")) {
      EXPECT_TRUE(stdfs::exists(outside / name)) << name;
    }
  EXPECT_EQ(answer(launcher, "storage_scan")["cacheFiles"], 0);
}

// Another launcher's versions folder, a folder of old notes, a folder of photos and one big file's
// folder, bind-mounted at `versions`, the data folder's `logs`, the store's `thumbs` and an old
// temporary folder, and one deeper inside the launcher's own old temporary folder: the page offers
// none of those versions, its scan counts and its clean removes only the launcher's own file, and
// the scan after the clean counts nothing.
TEST(StorageCleanBridge, NothingMountedIntoTheGameOrDataFolderIsOfferedCountedOrCleaned) {
  if (!orvi_test::bind_mounts_allowed()) GTEST_SKIP() << "bind mounts are not allowed here (they need root)";
  orvi_test::TempDir other;
  orvi_test::write_file(other / "versions/1.20.1/1.20.1.json", "{}");
  orvi_test::write_file(other / "versions/1.20.1/1.20.1.jar", std::string(5000, 'j'));
  const time_t week_ago = std::time(nullptr) - 7 * 86400;
  for (int i = 1; i <= 4; ++i) {
    const stdfs::path note = other / "notes" / ("note" + std::to_string(i) + ".txt");
    orvi_test::write_file(note, std::string(100, 'n'));
    utimbuf t{week_ago + i, week_ago + i};
    ::utime(note.c_str(), &t);
  }
  orvi_test::write_file(other / "photos/photo.jpg", "jpg");
  orvi_test::write_file(other / "data/big.bin", std::string(7000, 'b'));
  orvi_test::write_file(other / "deep/big.bin", std::string(7000, 'b'));
  orvi_test::RunningLauncher launcher({}, [](const stdfs::path& data) {
    orvi_test::write_file(data / "minecraft/.qorn-temp-own/own.bin", std::string(10, 'o'));
  });
  const std::set<std::string> before = orvi_test::tree_of(other.path());
  const stdfs::path g = launcher.data_dir() / "minecraft";
  orvi_test::BindMounts mounts;  // undone before the launcher's folders go
  ASSERT_TRUE(mounts.mount(other / "versions", g / "versions"));
  ASSERT_TRUE(mounts.mount(other / "notes", launcher.data_dir() / "logs"));
  ASSERT_TRUE(mounts.mount(other / "photos", g / ".qorn-store/thumbs"));
  ASSERT_TRUE(mounts.mount(other / "data", g / ".qorn-temp-x"));
  ASSERT_TRUE(mounts.mount(other / "deep", g / ".qorn-temp-own/sub/mnt"));

  const auto [listed_status, listed] = launcher.invoke("storage_unused_versions", "{}");
  EXPECT_NE(listed_status, 200) << listed;
  EXPECT_NE(listed.find("storage.versions_linked"), std::string::npos) << listed;
  const json removed = answer(launcher, "storage_clean_unused_versions", R"({"ids":["1.20.1"]})");
  EXPECT_EQ(removed["removedCount"], 0) << removed.dump();

  const json scanned = answer(launcher, "storage_scan");
  EXPECT_EQ(scanned["cacheFiles"], 1) << scanned.dump();
  EXPECT_EQ(scanned["cacheBytes"], 10) << scanned.dump();
  EXPECT_EQ(scanned["sharedGameBytes"], 0) << scanned.dump();
  const json cleaned = answer(launcher, "storage_clean_cache");
  EXPECT_EQ(cleaned["removedFiles"], 1) << cleaned.dump();
  EXPECT_EQ(cleaned["freedBytes"], 10) << cleaned.dump();
  EXPECT_FALSE(stdfs::exists(g / ".qorn-temp-own/own.bin"));
  for (const auto& name : before) EXPECT_TRUE(stdfs::exists(other / name)) << name;  // the log writer may add its own
  const json again = answer(launcher, "storage_scan");
  EXPECT_EQ(again["cacheFiles"], 0) << again.dump();
  EXPECT_EQ(again["cacheBytes"], 0) << again.dump();
}

// 200,000 cached pictures in 200 folders; the test build holds the clean's removal after its
// first picture (ORVI_TEST_HOLD_REMOVAL_MIDWAY), so the quit meets it in the middle.
TEST(StorageCleanBridge, AQuitDuringTheCacheCleanEndsTheLauncherAndTheNextCleanTakesTheRest) {
#ifndef ORVI_TEST_SEAMS_BUILT
  GTEST_SKIP() << "the launcher was built without the test seams (ORVI_TEST_SEAMS)";
#endif
  constexpr size_t kFolders = 200, kPerFolder = 1000, kPictures = kFolders * kPerFolder;
  orvi_test::TempDir gate_dir;
  orvi_test::FifoGate gate(gate_dir / "gate");
  orvi_test::RunningLauncher launcher({{"ORVI_TEST_HOLD_REMOVAL_MIDWAY", gate.path().string()}}, [](const stdfs::path& data) {
    orvi_test::write_empty_files(data / "minecraft/.qorn-store/thumbs", kFolders, kPerFolder, ".png");
  });
  orvi_test::FifoGate::OpenOnExit open_on_exit{gate};
  const stdfs::path thumbs = launcher.data_dir() / "minecraft/.qorn-store/thumbs";
  ASSERT_EQ(answer(launcher, "storage_scan")["cacheFiles"], kPictures);

  std::thread clean([&] { (void)launcher.invoke("storage_clean_cache", "{}"); });
  struct Join {
    std::thread& t;
    ~Join() {
      if (t.joinable()) t.join();
    }
  } join{clean};
  // Waiting at the gate, one picture gone.
  size_t left = orvi_test::files_below(thumbs);
  for (const auto until = std::chrono::steady_clock::now() + 60s; left == kPictures && std::chrono::steady_clock::now() < until;)
    left = orvi_test::files_below(thumbs);
  ASSERT_EQ(left, kPictures - 1);

  // The quit begins while the removal waits; once the bridge has closed, the gate opens and the
  // removal meets the quit at its next entry.
  const auto quit = launcher.quit_timed(30s, [&] { gate.open(); });
  ASSERT_TRUE(quit.ended);
  EXPECT_LT(quit.took, 2s);
  EXPECT_EQ(quit.code, 0);
  clean.join();
  left = orvi_test::files_below(thumbs);
  EXPECT_GT(left, kPictures / 2);  // stopped near its start, not run to its end

  launcher.start_again();
  EXPECT_EQ(answer(launcher, "storage_scan")["cacheFiles"], left);
  EXPECT_EQ(answer(launcher, "storage_clean_cache")["removedFiles"], left);
  EXPECT_EQ(orvi_test::files_below(thumbs), 0u);
  EXPECT_EQ(answer(launcher, "storage_scan")["cacheFiles"], 0);
}
