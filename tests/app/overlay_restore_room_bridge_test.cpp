// A restore into an overlay's `saves` counts, beside the backup it unpacks, the copy the world it
// replaces needs only where the kernel will not rename that world in place: a world made through
// the overlay (its upper layer) restores on a small upper layer where the backup alone fits; a
// world of the lower layer, whose move aside is a copy, is refused for the room of both.
#include <gtest/gtest.h>

#include <filesystem>
#include <random>
#include <regex>
#include <string>

#include <nlohmann/json.hpp>

#include "core/saves/world_fixture.h"
#include "support/bind_mounts.h"
#include "support/instance_record.h"
#include "support/running_launcher.h"
#include "support/temp_dir.h"

namespace {

namespace stdfs = std::filesystem;
using nlohmann::json;
using orvi_test::call;
using namespace std::chrono_literals;

constexpr size_t kWorldBytes = 16 << 20;

// Bytes no zip makes smaller: the backup takes as much room unpacked as the world.
std::string noise(size_t n) {
  std::mt19937_64 gen(7);
  std::string out(n, '\0');
  for (auto& c : out) c = static_cast<char>(gen());
  return out;
}

// The bytes the refusal "…要 <n> 字节…" names, or 0.
uint64_t needed_of(const std::string& error) {
  std::smatch m;
  return std::regex_search(error, m, std::regex("要 ([0-9]+) 字节")) ? std::stoull(m[1]) : 0;
}

}  // namespace

TEST(OverlayRestoreRoomBridge, OnlyAWorldThatMustBeCopiedAsideCountsItsCopy) {
  if (!orvi_test::bind_mounts_allowed()) GTEST_SKIP() << "mounts are not allowed here (they need root)";
  for (const bool in_upper : {true, false}) {
    SCOPED_TRACE(in_upper ? "a world made through the overlay" : "a world of the lower layer");
    orvi_test::TempDir other;
    orvi_test::RunningLauncher launcher;
    const stdfs::path instance = launcher.data_dir() / "minecraft/instances/a";
    orvi_test::write_instance_record(instance, "1.20.1", {}, "A");
    const stdfs::path saves = instance / "saves";
    const auto fill = [](const stdfs::path& game) {
      const auto world = orvi_test::worlds::make_world(game, "home", "Home", "chunks v1");
      orvi_test::write_file(world / "region/r.1.0.mca", noise(kWorldBytes));
    };
    if (!in_upper) fill(other / "lower-game");
    orvi_test::BindMounts mounts;  // undone before the launcher's folders go
    // The upper layer's room beside the world it may hold: 88 MiB, where the backup unpacked
    // (16 MiB) and the 64 MiB a restore leaves free fit, and a copy of the world beside them not.
    ASSERT_TRUE(mounts.tmpfs(other / "upper-disk", in_upper ? "104m" : "88m"));
    ASSERT_TRUE(mounts.overlay(other / "lower-game/saves", other / "upper-disk/u", other / "upper-disk/w", saves));
    if (in_upper) fill(instance);
    if (!in_upper && !orvi_test::overlay_renames_by_copy(saves, "home")) GTEST_SKIP() << "this overlay renames lower folders";

    const json args = {{"instanceId", "a"}, {"folder", "home"}};
    const json made = orvi_test::wait_for_job(launcher, call(launcher, "backups_create", args).get<std::string>(), 120s);
    ASSERT_EQ(made["state"], "succeeded") << made;
    json restore = args;
    restore["backupId"] = call(launcher, "backups_list", args)[0]["id"];
    orvi_test::write_file(saves / "home/region/r.0.0.mca", "chunks v2");
    const json job = orvi_test::wait_for_job(launcher, call(launcher, "backups_restore", restore).get<std::string>(), 120s);

    if (in_upper) {
      EXPECT_EQ(job["state"], "succeeded") << job;
      EXPECT_EQ(orvi_test::read_file(saves / "home/region/r.0.0.mca"), "chunks v1");
      EXPECT_EQ(orvi_test::read_file(saves / "home/region/r.1.0.mca").size(), kWorldBytes);
    } else {
      ASSERT_EQ(job["state"], "failed") << job;
      const std::string error = job["error"].get<std::string>();
      EXPECT_NE(error.find("磁盘空间不够恢复这份备份"), std::string::npos) << error;
      // Refused for the backup and the copy together, before anything was unpacked.
      EXPECT_GE(needed_of(error), 2 * kWorldBytes) << error;
      EXPECT_EQ(orvi_test::read_file(saves / "home/region/r.0.0.mca"), "chunks v2");
    }
  }
}
