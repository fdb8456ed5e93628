// The start does not wait for the removal of what earlier runs left: with the removal held at a
// gate (the test build's ORVI_TEST_HOLD_START_SWEEPS), the bridge answers while a leftover import
// folder, the store's staging folder and a pack update's work folder are still on disk, set
// aside under names no work of this run uses; once the gate opens they go.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "core/fs/set_aside.h"
#include "support/running_launcher.h"
#include "support/temp_dir.h"

namespace {

namespace stdfs = std::filesystem;

// The gate's writing end: opened (read-write, which never blocks) it lets the held removal's open
// return whenever it comes, and stays open until the gate goes, after the launcher.
struct FifoGate {
  stdfs::path fifo;
  int fd = -1;
  void open() {
    if (fd < 0) fd = ::open(fifo.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
  }
  ~FifoGate() {
    if (fd >= 0) ::close(fd);
  }
};

// Opens the gate before the launcher stops, whatever the test did: the stop waits for the removal.
struct OpenOnExit {
  FifoGate& gate;
  ~OpenOnExit() { gate.open(); }
};

// The trees set aside in `dir`, with how many files each still holds.
std::vector<size_t> set_aside_sizes(const stdfs::path& dir) {
  std::vector<size_t> out;
  for (const auto& tree : launcher_core::fs::set_aside_in(dir)) {
    size_t files = 0;
    std::error_code ec;
    for (stdfs::recursive_directory_iterator it(tree, ec), end; !ec && it != end; it.increment(ec)) ++files;
    out.push_back(files);
  }
  return out;
}

}  // namespace

TEST(StartSweepsBridge, TheBridgeAnswersWhileALeftoverFolderIsStillBeingRemoved) {
#ifndef ORVI_TEST_SEAMS_BUILT
  GTEST_SKIP() << "the launcher was built without the test seams (ORVI_TEST_SEAMS)";
#endif
  orvi_test::TempDir gate_dir;
  FifoGate gate{gate_dir / "gate"};
  ASSERT_EQ(::mkfifo(gate.fifo.c_str(), 0600), 0);
  constexpr int kFiles = 300;
  orvi_test::RunningLauncher launcher({{"ORVI_TEST_HOLD_START_SWEEPS", gate.fifo.string()}}, [](const stdfs::path& data) {
    for (int i = 0; i < kFiles; ++i)
      orvi_test::write_file(data / "minecraft/.qorn-tmp/import-mr-abc/overrides" / ("f" + std::to_string(i)), "x");
    orvi_test::write_file(data / "minecraft/.qorn-tmp/pack-update-1/mods/a.jar", "jar");
    orvi_test::write_file(data / "minecraft/.qorn-store/.staging/0123456789abcdef0123456789abcdef/mods/a.jar", "jar");
  });
  OpenOnExit open_on_exit{gate};
  const stdfs::path tmp = launcher.data_dir() / "minecraft/.qorn-tmp";
  const stdfs::path store = launcher.data_dir() / "minecraft/.qorn-store";
  // Served while the removal waits at the gate.
  const auto [status, body] = launcher.invoke("app_info", "{}");
  EXPECT_EQ(status, 200) << body;
  EXPECT_FALSE(stdfs::exists(tmp / "import-mr-abc"));  // a new import of this pack starts afresh
  EXPECT_FALSE(stdfs::exists(tmp / "pack-update-1"));
  EXPECT_FALSE(stdfs::exists(store / ".staging"));
  std::vector<size_t> held = set_aside_sizes(tmp);
  std::sort(held.begin(), held.end());
  ASSERT_EQ(held.size(), 2u);
  EXPECT_GE(held.back(), static_cast<size_t>(kFiles));  // every file of the import still there
  EXPECT_EQ(set_aside_sizes(store).size(), 1u);

  gate.open();
  // The removal runs now; each answer of the bridge is a round trip, no timer.
  for (int i = 0; i < 2000 && !(set_aside_sizes(tmp).empty() && set_aside_sizes(store).empty()); ++i)
    ASSERT_EQ(launcher.invoke("app_info", "{}").first, 200);
  EXPECT_TRUE(set_aside_sizes(tmp).empty());
  EXPECT_TRUE(set_aside_sizes(store).empty());
}
