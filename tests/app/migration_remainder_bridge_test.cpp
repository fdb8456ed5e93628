// An old-layout instance whose folder the player's account may not empty (root's), with
// `instances` on a disk of its own, so its move into `instances` is a copy: the move
// stands, what of the old folder its removal cannot take stays where it was, and later starts
// neither move it again nor copy it once more; once it may be removed, a start removes it.
// Through the real program, run as an ordinary user.
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <chrono>
#include <filesystem>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "core/local_text.h"
#include "support/bind_mounts.h"
#include "support/english_text.h"
#include "support/instance_record.h"
#include "support/running_launcher.h"
#include "support/temp_dir.h"

namespace {

namespace stdfs = std::filesystem;
using namespace std::chrono_literals;

constexpr const char* kSetprivTool = "/usr/bin/setpriv";
constexpr uid_t kPlayer = 1000;

// The program of the folder `app` runs from now on as the ordinary user `kPlayer`.
void run_as_player(const stdfs::path& app) {
  stdfs::rename(app / "orvi-launcher", app / "orvi-launcher.real");
  orvi_test::write_file(app / "orvi-launcher", std::string("#!/bin/sh\nexec ") + kSetprivTool + " --reuid " +
                                                   std::to_string(kPlayer) + " --regid " + std::to_string(kPlayer) +
                                                   " --clear-groups -- \"$0.real\" \"$@\"\n");
  ::chmod((app / "orvi-launcher").c_str(), 0755);
}

// The names of the instances listed, each as often as it is listed.
std::multiset<std::string> listed_names(orvi_test::RunningLauncher& launcher) {
  std::multiset<std::string> out;
  const auto [status, body] = launcher.invoke("instances_list", "{}");
  EXPECT_EQ(status, 200) << body;
  const auto listed = nlohmann::json::parse(body, nullptr, false);
  EXPECT_TRUE(listed.is_array()) << body;
  if (listed.is_array())
    for (const auto& i : listed) out.insert(i.value("name", ""));
  return out;
}

// Everything in `tree`, itself included, given to the user `uid`.
void give_tree(const stdfs::path& tree, uid_t uid) {
  (void)::lchown(tree.c_str(), uid, uid);
  for (const auto& e : stdfs::recursive_directory_iterator(tree)) (void)::lchown(e.path().c_str(), uid, uid);
}

// The old folders `app_info` tells of now, each as {folder, English wording}.
std::vector<std::pair<std::string, std::string>> told_left(orvi_test::RunningLauncher& launcher) {
  std::vector<std::pair<std::string, std::string>> out;
  const auto [status, body] = launcher.invoke("app_info", "{}");
  EXPECT_EQ(status, 200) << body;
  const auto info = nlohmann::json::parse(body, nullptr, false);
  for (const auto& left : info.value("oldFoldersLeft", nlohmann::json::array())) {
    const auto text = launcher_core::json::from_json<launcher_core::LocalText>(left["text"].dump());
    out.emplace_back(left.value("folder", ""), text ? orvi_test::english_text(text.value(), left.value("words", "")) : "");
  }
  return out;
}

uint64_t bytes_used_on(const stdfs::path& disk) {
  struct statvfs st {};
  if (::statvfs(disk.c_str(), &st) != 0) return 0;
  return static_cast<uint64_t>(st.f_blocks - st.f_bfree) * st.f_frsize;
}

}  // namespace

TEST(MigrationRemainderBridge, AnOldFolderTheMoveCannotEmptyStaysOnceAndGoesWhenItCan) {
  if (::access(kSetprivTool, X_OK) != 0) GTEST_SKIP() << "no setpriv here";
  constexpr size_t kWorld = 1024 * 1024;
  orvi_test::BindMounts mounts;
  bool mounted = false;
  orvi_test::RunningLauncher launcher({}, [&](const stdfs::path& data) {
    const stdfs::path game = data / "minecraft";
    orvi_test::write_instance_record(game / "versions/Old", "1.20.1", {}, "Old");
    orvi_test::write_file(game / "versions/Old/saves/W/level.dat", std::string(kWorld, 'w'));
    mounted = mounts.tmpfs(game / "instances", "64m");
    run_as_player(data.parent_path());
    // Everything the player's, but the old instance root's (the game run once with sudo).
    give_tree(data.parent_path().parent_path(), kPlayer);
    give_tree(game / "versions/Old", 0);
  });
  if (!mounted) GTEST_SKIP() << "mounts are not allowed here (they need root)";
  const stdfs::path game = launcher.data_dir() / "minecraft";
  const stdfs::path old = game / "versions/Old";

  EXPECT_EQ(listed_names(launcher), std::multiset<std::string>{"Old"});
  EXPECT_TRUE(stdfs::is_regular_file(game / "instances/Old/saves/W/level.dat"));
  // The player is told once where the old folder stays, in the interface's language.
  const auto told = told_left(launcher);
  ASSERT_EQ(told.size(), 1u);
  EXPECT_EQ(told[0].first, old.string());
  EXPECT_NE(told[0].second.find("some of its old folder " + old.string() + " could not be removed"), std::string::npos)
      << told[0].second;
  EXPECT_FALSE(orvi_test::has_chinese(told[0].second)) << told[0].second;
  EXPECT_TRUE(told_left(launcher).empty()) << "told once a run";
  const uint64_t after_first = bytes_used_on(game / "instances");
  EXPECT_GE(after_first, kWorld);
  for (int later = 0; later < 2; ++later) {
    SCOPED_TRACE("start " + std::to_string(later + 2));
    ASSERT_TRUE(launcher.restart());
    EXPECT_EQ(listed_names(launcher), std::multiset<std::string>{"Old"});
    EXPECT_LT(bytes_used_on(game / "instances"), after_first + kWorld / 2) << "the old folder was copied again";
    EXPECT_TRUE(told_left(launcher).empty()) << "told again";
    // What stayed of the old folder stays under its own name, nothing of it set aside in `versions`.
    EXPECT_TRUE(stdfs::is_regular_file(old / "saves/W/level.dat"));
    for (const auto& name : orvi_test::names_in(game / "versions")) EXPECT_FALSE(name.starts_with(".qorn-removing-")) << name;
  }

  // Once the account may remove it, the next start does.
  give_tree(old, kPlayer);
  ASSERT_TRUE(launcher.restart());
  EXPECT_TRUE(orvi_test::comes_within([&] { return !stdfs::exists(old); }, 30s)) << "the old folder stayed";
  EXPECT_EQ(listed_names(launcher), std::multiset<std::string>{"Old"});
  EXPECT_TRUE(stdfs::is_regular_file(game / "instances/Old/saves/W/level.dat"));
}

// The player's own old instance with read-only folders (and a read-only file): the move copies it
// once with the same modes, leaves nothing of a half copy on the instances disk, and the old folder
// is gone or told of once, whatever the number of starts.
TEST(MigrationRemainderBridge, AReadOnlyOldInstanceMovesOnceWithItsModes) {
  if (::access(kSetprivTool, X_OK) != 0) GTEST_SKIP() << "no setpriv here";
  constexpr size_t kWorld = 1024 * 1024;
  orvi_test::BindMounts mounts;
  bool mounted = false;
  orvi_test::RunningLauncher launcher({}, [&](const stdfs::path& data) {
    const stdfs::path game = data / "minecraft";
    const stdfs::path old = game / "versions/Old";
    orvi_test::write_instance_record(old, "1.20.1", {}, "Old");
    orvi_test::write_file(old / "saves/W/level.dat", std::string(kWorld, 'w'));
    orvi_test::write_file(old / "options.txt", "lang:en_us\n");
    mounted = mounts.tmpfs(game / "instances", "64m");
    run_as_player(data.parent_path());
    give_tree(data.parent_path().parent_path(), kPlayer);
    ::chmod((old / "options.txt").c_str(), 0444);
    for (const auto& e : stdfs::recursive_directory_iterator(old)) {
      if (e.is_directory()) ::chmod(e.path().c_str(), 0555);
    }
    ::chmod(old.c_str(), 0555);
  });
  if (!mounted) GTEST_SKIP() << "mounts are not allowed here (they need root)";
  const stdfs::path game = launcher.data_dir() / "minecraft";
  const stdfs::path old = game / "versions/Old";
  const stdfs::path moved = game / "instances/Old";
  const auto mode_of = [](const stdfs::path& p) {
    struct stat st {};
    return ::lstat(p.c_str(), &st) == 0 ? st.st_mode & 07777 : 0u;
  };

  size_t told = 0;
  uint64_t after_first = 0;
  for (int start = 1; start <= 3; ++start) {
    SCOPED_TRACE("start " + std::to_string(start));
    if (start > 1) {
      ASSERT_TRUE(launcher.restart());
    }
    EXPECT_EQ(listed_names(launcher), std::multiset<std::string>{"Old"});
    told += told_left(launcher).size();
    ASSERT_TRUE(stdfs::is_regular_file(moved / "saves/W/level.dat"));
    EXPECT_EQ(stdfs::file_size(moved / "saves/W/level.dat"), kWorld);
    for (const auto& [path, mode] : std::vector<std::pair<stdfs::path, unsigned>>{
             {moved, 0555}, {moved / "saves", 0555}, {moved / "saves/W", 0555}, {moved / "options.txt", 0444}})
      EXPECT_EQ(mode_of(path), mode) << path;
    // The move's token stays in the copy only while what stays of the old folder is to be removed.
    if (!stdfs::exists(old)) {
      for (const auto& name : orvi_test::names_in(moved)) EXPECT_FALSE(name.starts_with(".qorn-move-")) << name;
    }
    for (const auto& name : orvi_test::names_in(game / "instances")) EXPECT_FALSE(name.starts_with(".qorn-")) << name;
    if (start == 1) {
      after_first = bytes_used_on(game / "instances");
    } else {
      EXPECT_LT(bytes_used_on(game / "instances"), after_first + kWorld / 2) << "copied again";
    }
  }
  EXPECT_GE(after_first, kWorld);
  // What stays of the old folder is told of once (its read-only folders are the player's own).
  EXPECT_EQ(told, stdfs::exists(old) ? 1u : 0u);
}

// A copy of the player's instance keeps a read-only folder read-only (and its read-only file),
// written first through a folder its owner could write.
TEST(MigrationRemainderBridge, ACopyOfAnInstanceKeepsItsReadOnlyFolder) {
  if (::access(kSetprivTool, X_OK) != 0) GTEST_SKIP() << "no setpriv here";
  orvi_test::RunningLauncher launcher({}, [&](const stdfs::path& data) {
    const stdfs::path ro = data / "minecraft/instances/Ro";
    orvi_test::write_instance_record(ro, "1.20.1", {}, "Ro");
    orvi_test::write_file(ro / "config/locked/a.toml", "a = 1\n");
    run_as_player(data.parent_path());
    give_tree(data.parent_path().parent_path(), kPlayer);
    ::chmod((ro / "config/locked/a.toml").c_str(), 0444);
    ::chmod((ro / "config/locked").c_str(), 0555);
    ::chmod((ro / "config").c_str(), 0555);
  });
  const stdfs::path copy = launcher.data_dir() / "minecraft/instances/Ro (2)";
  const auto [status, body] = launcher.invoke("instances_copy", R"({"instanceId":"Ro","name":"Ro","includeWorlds":true})");
  ASSERT_EQ(status, 200) << body;
  const auto started = nlohmann::json::parse(body, nullptr, false);
  ASSERT_EQ(started.value("instanceId", ""), "Ro (2)") << body;
  const auto job = orvi_test::wait_for_job(launcher, started["jobId"].get<std::string>());
  ASSERT_FALSE(job.is_null());
  EXPECT_EQ(job["state"], "succeeded") << job.dump();
  EXPECT_EQ(orvi_test::read_file(copy / "config/locked/a.toml"), "a = 1\n");
  for (const auto& [path, mode] : std::vector<std::pair<stdfs::path, unsigned>>{
           {copy / "config", 0555}, {copy / "config/locked", 0555}, {copy / "config/locked/a.toml", 0444}}) {
    struct stat st {};
    EXPECT_EQ(::lstat(path.c_str(), &st) == 0 ? st.st_mode & 07777 : 0u, mode) << path;
  }
}
