// The Storage page's scan and clean, driven through the bridge: what the scan counts is what the
// clean removes (a linked logs folder is neither), and a quit during a long clean ends the
// launcher at once, leaving the rest to the next clean.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utime.h>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <set>
#include <string>
#include <thread>

#include <nlohmann/json.hpp>

#include "support/fifo_gate.h"
#include "support/running_launcher.h"
#include "support/temp_dir.h"

namespace {

namespace stdfs = std::filesystem;
using nlohmann::json;
using namespace std::chrono_literals;

json answer(orvi_test::RunningLauncher& launcher, const char* command) {
  const auto [status, body] = launcher.invoke(command, "{}");
  EXPECT_EQ(status, 200) << body;
  json j = json::parse(body, nullptr, false);
  return j.contains("data") ? j["data"] : j;
}

size_t files_below(const stdfs::path& dir) {
  size_t n = 0;
  std::error_code ec;
  for (stdfs::recursive_directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec))
    n += it->is_regular_file();
  return n;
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
    if (name.ends_with(".log") && name.starts_with("orvi.")) EXPECT_TRUE(stdfs::exists(outside / name)) << name;
  EXPECT_EQ(answer(launcher, "storage_scan")["cacheFiles"], 0);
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
    const stdfs::path thumbs = data / "minecraft/.qorn-store/thumbs";
    for (size_t d = 0; d < kFolders; ++d) {
      const stdfs::path dir = thumbs / ("d" + std::to_string(d));
      stdfs::create_directories(dir);
      for (size_t i = 0; i < kPerFolder; ++i) {
        const int fd = ::open((dir / ("p" + std::to_string(i) + ".png")).c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
        ASSERT_GE(fd, 0);
        ::close(fd);
      }
    }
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
  size_t left = files_below(thumbs);
  for (const auto until = std::chrono::steady_clock::now() + 60s; left == kPictures && std::chrono::steady_clock::now() < until;)
    left = files_below(thumbs);
  ASSERT_EQ(left, kPictures - 1);

  // The quit begins while the removal waits; once the bridge has closed, the gate opens and the
  // removal meets the quit at its next entry.
  launcher.send_term();
  for (const auto until = std::chrono::steady_clock::now() + 10s;
       std::chrono::steady_clock::now() < until && launcher.invoke("app_info", "{}").first != 0;) {
  }
  gate.open();
  const auto opened = std::chrono::steady_clock::now();
  ASSERT_TRUE(launcher.wait_stopped(30s));
  EXPECT_LT(std::chrono::steady_clock::now() - opened, 2s);
  ASSERT_TRUE(launcher.last_exit().has_value());
  EXPECT_EQ(launcher.last_exit()->code, 0);
  clean.join();
  left = files_below(thumbs);
  EXPECT_GT(left, kPictures / 2);  // stopped near its start, not run to its end

  launcher.start_again();
  EXPECT_EQ(answer(launcher, "storage_scan")["cacheFiles"], left);
  EXPECT_EQ(answer(launcher, "storage_clean_cache")["removedFiles"], left);
  EXPECT_EQ(files_below(thumbs), 0u);
  EXPECT_EQ(answer(launcher, "storage_scan")["cacheFiles"], 0);
}
