// A restore of a world holding the player's own bind mount (a folder of the same disk mounted
// inside it before the launcher started) succeeds as any restore does, the world byte for byte
// the backup's, and the player's mounted folder stays whole: the clearing of the old world never
// descends into the mount. The same where statx tells no mount id (answering ENOSYS, as before
// Linux 5.8), the launcher learning it from name_to_handle_at or, refused too, from fdinfo.
// Through the real program; the mounts need root.
#include <gtest/gtest.h>
#include <sys/mount.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/fs/mounts_seen.h"
#include "core/saves/world_fixture.h"
#include "support/bind_mounts.h"
#include "support/instance_record.h"
#include "support/running_launcher.h"
#include "support/temp_dir.h"

namespace stdfs = std::filesystem;
using json = nlohmann::json;

namespace {

json restore_call(orvi_test::RunningLauncher& l, const std::string& command, const json& args) {
  auto [status, body] = l.invoke(command, args.dump());
  EXPECT_EQ(status, 200) << command << ": " << body;
  return json::parse(body, nullptr, false);
}

// The bytes of every file below `dir`, by its path there.
std::map<std::string, std::string> bytes_below(const stdfs::path& dir) {
  std::map<std::string, std::string> out;
  for (const auto& p : orvi_test::tree_of(dir))
    if (stdfs::is_regular_file(stdfs::symlink_status(dir / p))) out[p] = orvi_test::read_file(dir / p);
  return out;
}

// Every mount below `dir` undone, the deepest first, wherever the launcher's renames moved it.
void unmount_all_below(const stdfs::path& dir) {
  const auto seen = launcher_core::fs::mounts_now();
  if (!seen) return;
  std::vector<std::string> points;
  const std::string prefix = dir.string() + "/";
  for (const auto& [id, line] : seen->lines())
    if (const std::string at = launcher_core::fs::mount_point_of(line); at.starts_with(prefix)) points.push_back(at);
  std::ranges::sort(points, [](const std::string& a, const std::string& b) { return a.size() > b.size(); });
  for (const auto& at : points) ::umount2(at.c_str(), MNT_DETACH);
}

}  // namespace

TEST(RestoreMountsBridge, ARestoreOfAWorldHoldingThePlayersBindMountLeavesTheirFolderWhole) {
  if (!orvi_test::bind_mounts_allowed()) GTEST_SKIP() << "needs bind mounts (root)";
  for (const char* refused : {"", "ENOSYS statx", "ENOSYS statx,name_to_handle_at"}) {
    SCOPED_TRACE(*refused ? std::string("refused: ") + refused : std::string("no filter"));
    orvi_test::TempDir player;
    orvi_test::write_file(player / "shared/a.txt", "the player's a");
    orvi_test::write_file(player / "shared/deep/b.txt", "the player's b");
    orvi_test::write_file(player / "shared/c.bin", std::string(5000, '\x07'));
    const auto players = bytes_below(player / "shared");
    orvi_test::RunningLauncher::Env env;
    if (*refused) env.emplace_back(orvi_test::RunningLauncher::kRefuseCalls, refused);
    stdfs::path root;
    orvi_test::RunningLauncher launcher(env, [&](const stdfs::path& data) {
      const stdfs::path dir = data / "minecraft/instances/pack";
      orvi_test::write_instance_record(dir, "1.20.1");
      const auto world = orvi_test::worlds::make_world(dir, "W", "W", "chunks v1");
      stdfs::create_directories(world / "shared");
      root = data;
      ASSERT_EQ(::mount((player / "shared").c_str(), (world / "shared").c_str(), nullptr, MS_BIND, nullptr), 0);
    });
    struct Unmount {
      const stdfs::path& root;
      ~Unmount() { unmount_all_below(root); }
    } unmount{root};
    const stdfs::path world = launcher.data_dir() / "minecraft/instances/pack/saves/W";
    const json args = {{"instanceId", "pack"}, {"folder", "W"}};
    const auto backed = bytes_below(world);
    json job = orvi_test::wait_for_job(launcher, restore_call(launcher, "backups_create", args).get<std::string>());
    ASSERT_EQ(job["state"], "succeeded") << job;
    json restore = args;
    restore["backupId"] = restore_call(launcher, "backups_list", args)[0]["id"];
    orvi_test::write_file(world / "region/r.0.0.mca", "chunks v2");
    job = orvi_test::wait_for_job(launcher, restore_call(launcher, "backups_restore", restore).get<std::string>());
    EXPECT_EQ(job["state"], "succeeded") << job;
    EXPECT_EQ(bytes_below(world), backed);  // the restored world holds the backup's copy of the folder
    EXPECT_EQ(bytes_below(player / "shared"), players);
    // The next start's sweep of what the restore set aside (the old world, the mount in it) leaves
    // the mount too, and says so.
    const auto swept_lines = [&] {
      size_t n = 0;
      std::error_code ec;
      for (const auto& file : stdfs::directory_iterator(launcher.data_dir() / "logs", ec))
        for (size_t at = 0; (at = orvi_test::read_file(file.path()).find("清理上次恢复留下的文件夹失败", at)) != std::string::npos; ++at) ++n;
      return n;
    };
    const size_t before = swept_lines();
    EXPECT_TRUE(launcher.restart());
    EXPECT_TRUE(orvi_test::comes_within([&] { return swept_lines() > before; }, std::chrono::seconds(20)));
    EXPECT_EQ(bytes_below(player / "shared"), players);
  }
}
