// The copies that stand in for a rename on an overlay game folder (the kernel will not rename a
// folder of its lower layer), cut off as a crash or a session's end cuts them: a quit during a
// restore's copy of a large world ends within the 5 s of every quit, with code 0; a kill during
// that copy, or during the copy of an old-layout instance into `instances` at start, leaves
// nothing of the copy after the next start, and the world or the instance whole.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <stdexcept>
#include <string>

#include <nlohmann/json.hpp>

#include "core/saves/world_fixture.h"
#include "support/bind_mounts.h"
#include "support/fifo_gate.h"
#include "support/instance_record.h"
#include "support/running_launcher.h"
#include "support/temp_dir.h"

namespace {

namespace stdfs = std::filesystem;
using nlohmann::json;
using orvi_test::call;
using namespace std::chrono_literals;

// Nothing of a cut copy (or of a restore's work folders) anywhere under `dir`.
size_t own_left(const stdfs::path& dir) {
  size_t n = 0;
  std::error_code ec;
  for (stdfs::recursive_directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
    const std::string name = it->path().filename().string();
    if (name.starts_with(".qorn-removing-") || name.starts_with(".qorn-restore-") || name.starts_with(".qorn-old-")) ++n;
  }
  return n;
}

// The game folder an overlay whose lower layer (a tmpfs) holds what `fill` puts there.
void game_on_an_overlay(orvi_test::BindMounts& mounts, const stdfs::path& other, const stdfs::path& game,
                        const std::function<void(const stdfs::path& lower)>& fill) {
  ASSERT_TRUE(mounts.tmpfs(other / "lower-disk"));
  fill(other / "lower-disk/l");
  ASSERT_TRUE(mounts.overlay(other / "lower-disk/l", other / "upper", other / "work", game));
}

// Backs up the world `home` of the instance `a`, changes it, and starts its restore: the job's id.
std::string back_up_and_start_restore(orvi_test::RunningLauncher& l, const stdfs::path& world) {
  const json args = {{"instanceId", "a"}, {"folder", "home"}};
  const json made = orvi_test::wait_for_job(l, call(l, "backups_create", args).get<std::string>(), 300s);
  EXPECT_EQ(made["state"], "succeeded") << made;
  json restore = args;
  restore["backupId"] = call(l, "backups_list", args)[0]["id"];
  orvi_test::write_file(world / "region/r.0.0.mca", "chunks v2");
  return call(l, "backups_restore", restore).get<std::string>();
}

bool world_whole(const stdfs::path& world, size_t files) {
  return orvi_test::files_below(world) == files && stdfs::exists(world / "level.dat");
}

}  // namespace

TEST(FolderCopyKillsBridge, AQuitDuringARestoresCopyOnAnOverlayEndsWithinFiveSeconds) {
  ORVI_SKIP_WITHOUT_TEST_SEAMS();
  if (!orvi_test::bind_mounts_allowed()) GTEST_SKIP() << "mounts are not allowed here (they need root)";
  constexpr size_t kFolders = 60, kPerFolder = 1000, kWorldFiles = kFolders * kPerFolder + 2;
  orvi_test::TempDir other, gates;
  orvi_test::FifoGate gate(gates / "copy");
  orvi_test::RunningLauncher launcher({{"ORVI_TEST_COPY_GATE", gate.path().string()}});
  orvi_test::FifoGate::OpenOnExit opens{gate};
  const stdfs::path game = launcher.data_dir() / "minecraft";
  orvi_test::BindMounts mounts;  // undone before the launcher's folders go
  game_on_an_overlay(mounts, other.path(), game, [&](const stdfs::path& lower) {
    orvi_test::write_instance_record(lower / "instances/a", "1.20.1", {}, "A");
    const auto world = orvi_test::worlds::make_world(lower / "instances/a", "home", "Home", "chunks v1");
    orvi_test::write_empty_files(world / "data", kFolders, kPerFolder);
  });
  const stdfs::path saves = game / "instances/a/saves";
  const std::string job = back_up_and_start_restore(launcher, saves / "home");
  // The restored world is unpacked; the world it replaces is being copied aside, held after its
  // first file.
  ASSERT_TRUE(orvi_test::comes_within([&] { return orvi_test::set_aside_entries(saves) == 1; }, 300s));
  const auto quit = launcher.quit_timed(30s, [&] { gate.open(); });
  ASSERT_TRUE(quit.ended);
  EXPECT_LT(quit.took, 5s);
  EXPECT_EQ(quit.code, 0);
  EXPECT_TRUE(world_whole(saves / "home", kWorldFiles));

  // The next start leaves the old world, whole, and nothing of the restore's work.
  launcher.start_again({{"ORVI_TEST_COPY_GATE", ""}});
  (void)call(launcher, "content_recovered", json::object());
  EXPECT_TRUE(orvi_test::comes_within([&] { return own_left(saves) == 0; }, 120s)) << own_left(saves);
  EXPECT_TRUE(world_whole(saves / "home", kWorldFiles));
  EXPECT_EQ(orvi_test::read_file(saves / "home/region/r.0.0.mca"), "chunks v2");
}

// A kill during each copy of an overlay game folder, then the next start: the copy is gone, and
// the source (or the target) whole. The old-layout instance is moved, listed, its times kept.
TEST(FolderCopyKillsBridge, AKillDuringACopyOnAnOverlayLeavesNothingOfItAfterTheNextStart) {
  ORVI_SKIP_WITHOUT_TEST_SEAMS();
  if (!orvi_test::bind_mounts_allowed()) GTEST_SKIP() << "mounts are not allowed here (they need root)";
  constexpr size_t kWorldFiles = 10 * 30 + 2;
  orvi_test::TempDir other;
  orvi_test::RunningLauncher launcher;
  const stdfs::path game = launcher.data_dir() / "minecraft";
  orvi_test::BindMounts mounts;  // undone before the launcher's folders go
  game_on_an_overlay(mounts, other.path(), game, [&](const stdfs::path& lower) {
    orvi_test::write_instance_record(lower / "instances/a", "1.20.1", {}, "A");
    const auto world = orvi_test::worlds::make_world(lower / "instances/a", "home", "Home", "chunks v1");
    orvi_test::write_empty_files(world / "data", 10, 30);
    orvi_test::write_instance_record(lower / "versions/Old", "1.20.1", {}, "Old");
    orvi_test::write_empty_files(lower / "versions/Old/saves/w", 10, 30);
    const timespec when[2] = {{1700000000, 7}, {1700000000, 7}};
    ::utimensat(AT_FDCWD, (lower / "versions/Old/saves/w").c_str(), when, 0);
  });
  const stdfs::path saves = game / "instances/a/saves";
  const auto settled = [&] { return own_left(game) == 0; };

  // The old instance's copy into `instances`, at start.
  try {
    launcher.start_again({{"ORVI_TEST_KILL_AT", "folder-copy-partway"}});
  } catch (const std::runtime_error&) {
    // Killed before it printed its address.
  }
  ASSERT_TRUE(launcher.ended_within(60s));
  EXPECT_EQ(orvi_test::set_aside_entries(game / "instances"), 1u);
  EXPECT_EQ(orvi_test::files_below(game / "versions/Old/saves/w"), 300u);
  launcher.start_again({{"ORVI_TEST_KILL_AT", ""}});
  EXPECT_TRUE(orvi_test::comes_within(settled, 60s)) << own_left(game);
  EXPECT_FALSE(stdfs::exists(game / "versions/Old"));
  EXPECT_EQ(orvi_test::files_below(game / "instances/Old/saves/w"), 300u);
  struct stat st {};
  ASSERT_EQ(::stat((game / "instances/Old/saves/w").c_str(), &st), 0);
  EXPECT_EQ(st.st_mtim.tv_sec, 1700000000);
  EXPECT_EQ(st.st_mtim.tv_nsec, 7);
  const json listed = call(launcher, "instances_list", json::object());
  EXPECT_NE(listed.dump().find("\"Old\""), std::string::npos) << listed.dump();

  // The restore's copy aside of the world it replaces.
  launcher.start_again({{"ORVI_TEST_KILL_AT", "folder-copy-partway"}});
  (void)back_up_and_start_restore(launcher, saves / "home");
  ASSERT_TRUE(launcher.ended_within(120s));
  EXPECT_TRUE(world_whole(saves / "home", kWorldFiles));
  launcher.start_again({{"ORVI_TEST_KILL_AT", ""}});
  (void)call(launcher, "content_recovered", json::object());
  EXPECT_TRUE(orvi_test::comes_within(settled, 60s)) << own_left(game);
  EXPECT_TRUE(world_whole(saves / "home", kWorldFiles));
  EXPECT_EQ(orvi_test::read_file(saves / "home/region/r.0.0.mca"), "chunks v2");
}
