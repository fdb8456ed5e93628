// The settings page's removal of a large shared pack in the real program: a quit during it ends
// the launcher at once, the half pack is never listed again, and the next start sweeps the rest.
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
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

}  // namespace

// 50,000 empty files in 50 folders; the test build holds the removal after its first file
// (ORVI_TEST_HOLD_REMOVAL_MIDWAY), so the quit meets it in the middle.
TEST(SharedPacksBridge, AQuitDuringAPacksRemovalEndsTheLauncherAndTheNextStartSweepsTheRest) {
#ifndef ORVI_TEST_SEAMS_BUILT
  GTEST_SKIP() << "the launcher was built without the test seams (ORVI_TEST_SEAMS)";
#endif
  constexpr size_t kFolders = 50, kPerFolder = 1000, kFiles = kFolders * kPerFolder;
  orvi_test::TempDir gate_dir;
  orvi_test::FifoGate gate(gate_dir / "gate");
  orvi_test::RunningLauncher launcher({{"ORVI_TEST_HOLD_REMOVAL_MIDWAY", gate.path().string()}}, [](const stdfs::path& data) {
    const stdfs::path packs = data / "minecraft/Orvi/shared/resourcepacks";
    orvi_test::write_file(packs / "Kept.zip", "zip");
    orvi_test::write_empty_files(packs / "Big/assets", kFolders, kPerFolder, ".png");
  });
  orvi_test::FifoGate::OpenOnExit open_on_exit{gate};
  const stdfs::path packs = launcher.data_dir() / "minecraft/Orvi/shared/resourcepacks";
  const json kind = {{"kind", "resourcePacks"}};
  ASSERT_EQ(orvi_test::call(launcher, "sync_shared_packs_list", kind).size(), 2u);

  std::thread remove([&] {
    (void)launcher.invoke("sync_shared_packs_remove", json{{"kind", "resourcePacks"}, {"name", "Big"}}.dump());
  });
  struct Join {
    std::thread& t;
    ~Join() {
      if (t.joinable()) t.join();
    }
  } join{remove};
  // Waiting at the gate, set aside, one file gone (Kept.zip counts among the files).
  size_t left = orvi_test::files_below(packs);
  for (const auto until = std::chrono::steady_clock::now() + 60s; left == kFiles + 1 && std::chrono::steady_clock::now() < until;)
    left = orvi_test::files_below(packs);
  ASSERT_EQ(left, kFiles);
  EXPECT_FALSE(stdfs::exists(packs / "Big"));
  EXPECT_EQ(orvi_test::set_aside_entries(packs), 1u);

  // The quit begins while the removal waits; once the bridge has closed, the gate opens and the
  // removal meets the quit at its next entry.
  const auto quit = launcher.quit_timed(30s, [&] { gate.open(); });
  ASSERT_TRUE(quit.ended);
  EXPECT_LT(quit.took, 2s);
  EXPECT_EQ(quit.code, 0);
  remove.join();
  EXPECT_GT(orvi_test::files_below(packs), kFiles / 2);  // stopped near its start, not run to its end
  EXPECT_EQ(orvi_test::set_aside_entries(packs), 1u);

  launcher.start_again();
  const json listed = orvi_test::call(launcher, "sync_shared_packs_list", kind);
  ASSERT_EQ(listed.size(), 1u) << listed.dump();
  EXPECT_EQ(listed[0]["name"], "Kept.zip");
  for (int i = 0; i < 20'000 && orvi_test::set_aside_entries(packs) != 0; ++i) ASSERT_EQ(launcher.invoke("app_info", "{}").first, 200);
  EXPECT_EQ(orvi_test::set_aside_entries(packs), 0u);
  EXPECT_EQ(orvi_test::files_below(packs), 1u);
}
