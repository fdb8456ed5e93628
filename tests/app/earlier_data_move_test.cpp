// The move of the earlier identifier's data folder where the kernel will not rename it (the
// folder in an overlay's lower layer, as on a live system with persistence): it is copied with
// its times, a copy that cannot fit copies nothing, a copy a kill cut off goes at the next start,
// and a second start during the copy waits for it and then finds it moved (no false "both
// exist").
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <chrono>
#include <vector>

#include "app/own_files.h"
#include "app/setup/module.h"
#include "app/shell/run_shell.h"
#include "app/start.h"
#include "core/fs/move_copies.h"
#include "core/fs/own_work.h"
#include "core/instance/config.h"
#include "core/json/json.h"
#include "platform/file_lock.h"
#include "support/bind_mounts.h"
#include "support/english_text.h"
#include "support/fifo_gate.h"
#include "support/running_launcher.h"
#include "support/temp_dir.h"

namespace {

namespace stdfs = std::filesystem;
using launcher_app::AppDataMove;
using launcher_app::move_earlier_app_data;

constexpr const char* kEarlier = "orvi-launcher-legacy";
constexpr const char* kCurrent = "orvi-launcher";

// `base` an overlay whose lower layer (a tmpfs) holds the earlier data folder; the upper layer
// on a tmpfs of `upper_size`; the run begins again once it is mounted.
bool earlier_data_on_an_overlay(orvi_test::BindMounts& mounts, const stdfs::path& disk, const stdfs::path& base,
                                const std::string& upper_size, size_t world_files) {
  if (!mounts.tmpfs(disk / "lower-disk") || !mounts.tmpfs(disk / "upper-disk", upper_size)) return false;
  const stdfs::path old = disk / "lower-disk/l" / kEarlier;
  orvi_test::write_file(old / "settings.json", "{}");
  orvi_test::write_empty_files(old / "minecraft/saves/World1", 10, world_files / 10);
  const timespec when[2] = {{1700000000, 5}, {1700000000, 5}};
  ::utimensat(AT_FDCWD, (old / "settings.json").c_str(), when, 0);
  if (!mounts.overlay(disk / "lower-disk/l", disk / "upper-disk/u", disk / "upper-disk/w", base)) return false;
  launcher_core::fs::begin_run_again();  // the starts below run on this setup, made before them
  return true;
}

size_t set_aside_in(const stdfs::path& base) { return orvi_test::set_aside_entries(base); }

bool whole(const stdfs::path& data, size_t world_files) {
  struct stat st {};
  return orvi_test::files_below(data / "minecraft/saves/World1") == world_files &&
         ::stat((data / "settings.json").c_str(), &st) == 0 && st.st_mtim.tv_sec == 1700000000 && st.st_mtim.tv_nsec == 5;
}

// Starts the move in a child process (a start) with `env` set. Forked while this process runs no
// other thread: a child forked beside a thread that holds the allocator's lock waits for ever.
pid_t start_move_in_a_child(const stdfs::path& base, const std::vector<std::pair<std::string, std::string>>& env) {
  const pid_t pid = ::fork();
  if (pid == 0) {
    for (const auto& [k, v] : env) ::setenv(k.c_str(), v.c_str(), 1);
    const auto moves = move_earlier_app_data(kCurrent, kEarlier, {base});
    ::_exit(moves.size() == 1 && moves[0].kind == AppDataMove::Kind::Moved ? 0 : 1);
  }
  return pid;
}

int exit_status_of(pid_t pid) {
  int status = 0;
  ::waitpid(pid, &status, 0);
  return status;
}

// Runs the move in a child process with `env` set; its exit status.
int move_in_a_child(const stdfs::path& base, const std::vector<std::pair<std::string, std::string>>& env) {
  return exit_status_of(start_move_in_a_child(base, env));
}

// Whether a lock of this process waits in /proc/locks (a start held at the earlier folder).
bool a_lock_waits() {
  std::ifstream locks("/proc/locks");
  for (std::string line; std::getline(locks, line);)
    if (line.find("->") != std::string::npos && line.find(" " + std::to_string(::getpid()) + " ") != std::string::npos) return true;
  return false;
}

}  // namespace

TEST(EarlierAppData, OnAnOverlayItIsCopiedWithItsTimesAndACopyThatCannotFitCopiesNothing) {
  orvi_test::TempDir disk;
  orvi_test::BindMounts mounts;
  const stdfs::path base = disk / "data-home";
  if (!earlier_data_on_an_overlay(mounts, disk.path(), base, "2m", 3000)) GTEST_SKIP() << "mounts are not allowed here (they need root)";
  orvi_test::write_file(disk / "lower-disk/l" / kEarlier / "big.bin", std::string(3 * 1024 * 1024, 'b'));
  // Too large for the upper layer: a full disk at this start and the next, nothing copied.
  for (int start = 0; start < 2; ++start) {
    const auto moves = move_earlier_app_data(kCurrent, kEarlier, {base});
    ASSERT_EQ(moves.size(), 1u);
    EXPECT_EQ(moves[0].kind, AppDataMove::Kind::MoveFailed);
    EXPECT_NE(moves[0].error.find("space"), std::string::npos) << moves[0].error;
    EXPECT_TRUE(whole(base / kEarlier, 3000));
    EXPECT_FALSE(stdfs::exists(base / kCurrent));
    EXPECT_EQ(set_aside_in(base), 0u);
  }
  // With the room it is moved, times kept; the copy's record, moved with it, names nothing left.
  stdfs::remove(base / kEarlier / "big.bin");
  const auto moves = move_earlier_app_data(kCurrent, kEarlier, {base});
  ASSERT_EQ(moves.size(), 1u);
  EXPECT_EQ(moves[0].kind, AppDataMove::Kind::Moved) << moves[0].error;
  EXPECT_FALSE(stdfs::exists(base / kEarlier));
  EXPECT_TRUE(whole(base / kCurrent, 3000));
  EXPECT_EQ(set_aside_in(base), 0u);
  launcher_core::fs::OwnWork ledger(base / kCurrent / "own-work");
  launcher_core::fs::take_move_copies(ledger, {base / kCurrent, {}});
  EXPECT_TRUE(ledger.earlier().empty());
}

// A start killed during the copy leaves the source whole and its copy noted; the next start takes
// the copy and moves the folder. A second start during a copy waits, then finds the folder moved.
TEST(EarlierAppData, ACopyCutOffGoesAtTheNextStartAndASecondStartWaitsForIt) {
  ORVI_SKIP_WITHOUT_TEST_SEAMS();
  orvi_test::TempDir disk;
  orvi_test::BindMounts mounts;
  const stdfs::path base = disk / "data-home";
  if (!earlier_data_on_an_overlay(mounts, disk.path(), base, "1g", 3000)) GTEST_SKIP() << "mounts are not allowed here (they need root)";
  const int killed = move_in_a_child(base, {{"ORVI_TEST_KILL_AT", "folder-copy-partway"}});
  ASSERT_TRUE(WIFSIGNALED(killed) && WTERMSIG(killed) == SIGKILL);
  EXPECT_EQ(set_aside_in(base), 1u);
  EXPECT_TRUE(whole(base / kEarlier, 3000));

  // The next start takes that copy before it copies again; held during its copy, another start
  // comes meanwhile.
  const std::set<std::string> cut = orvi_test::names_in(base);
  orvi_test::FifoGate gate(disk / "gate");
  orvi_test::FifoGate::OpenOnExit opens{gate};
  int held = -1;
  const pid_t first_start = start_move_in_a_child(base, {{"ORVI_TEST_COPY_GATE", gate.path().string()}});
  std::thread first([&] { held = exit_status_of(first_start); });
  const auto copying = [&] {
    const auto now = orvi_test::names_in(base);
    return set_aside_in(base) == 1 && now != cut;
  };
  EXPECT_TRUE(orvi_test::comes_within(copying, std::chrono::seconds(30)));  // the first start is copying, the cut copy gone
  std::vector<AppDataMove> second;
  std::thread other([&] { second = move_earlier_app_data(kCurrent, kEarlier, {base}); });
  EXPECT_TRUE(orvi_test::comes_within(a_lock_waits, std::chrono::seconds(30)));
  gate.open();
  first.join();
  other.join();
  EXPECT_TRUE(WIFEXITED(held) && WEXITSTATUS(held) == 0) << held;
  EXPECT_TRUE(second.empty());  // the first start tells what it moved
  EXPECT_TRUE(whole(base / kCurrent, 3000));
  EXPECT_FALSE(stdfs::exists(base / kEarlier));
  EXPECT_EQ(set_aside_in(base), 0u);
}

// The folder a start whose move failed opened on (its note says so) is moved over at a later start
// only while it holds nothing of the player's and no launcher runs on it; otherwise both stay.
TEST(EarlierAppData, AFailedStartsFolderIsMovedOverOnlyWhileItHoldsNothingOfThePlayers) {
  // A linked folder's record of one of its versions: the game files are the other launcher's.
  launcher_core::instance::InstanceConfig linked;
  linked.name = "1.19.4";
  linked.game_version = "1.19.4";
  linked.link = launcher_core::instance::Link{"/home/p/.minecraft", "1.19.4", "/home/p/.minecraft", {}};
  const std::string linked_record = launcher_core::json::to_json(linked);
  struct Case {
    const char* what;
    std::vector<std::pair<std::string, std::string>> files;  // in the failed start's folder
    bool running;                                            // a launcher holds its lock
    AppDataMove::Kind kind;
    bool kept;
  };
  const std::vector<Case> cases = {
      {"only what a start makes", {{".launcher.lock", ""}, {"settings.json", R"({"schemaVersion":1})"},
                                   {"minecraft/instances/.qorn-tmp/x", ""}}, false, AppDataMove::Kind::Moved, false},
      {"an account", {{"accounts.json", R"({"schemaVersion":3,"accounts":[{"id":"0123456789abcdef0123456789abcdef","name":"Steve"}]})"}}, false,
       AppDataMove::Kind::BothExist, true},
      {"an accounts file it cannot read", {{"accounts.json", "{not json"}}, false, AppDataMove::Kind::BothExist, true},
      {"an instance", {{"minecraft/instances/Mine/instance.json", "{}"}}, false, AppDataMove::Kind::BothExist, true},
      {"a game folder chosen elsewhere", {{"settings.json", R"({"game":{"directory":"/srv/games"}})"}}, false,
       AppDataMove::Kind::BothExist, true},
      {"a launcher running on it", {}, true, AppDataMove::Kind::BothExist, false},
      {"a linked folder's record of a version", {{"minecraft/instances/1.19.4/Orvi/instance.json", linked_record},
                                                 {"linked-roots.json", R"({"roots":[{"path":"/home/p/.minecraft","addedAt":1}]})"}},
       false, AppDataMove::Kind::Moved, false},
      {"a linked version's folder holding worlds", {{"minecraft/instances/1.19.4/Orvi/instance.json", linked_record},
                                                    {"minecraft/instances/1.19.4/saves/W/level.dat", "w"}},
       false, AppDataMove::Kind::BothExist, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    orvi_test::TempDir base;
    orvi_test::write_file(base / kEarlier / "settings.json", "{}");
    orvi_test::write_file(base / kEarlier / "minecraft/instances/Old/instance.json", "{}");
    const stdfs::path failed = base / kCurrent;
    const launcher_app::UnmovedNote note{(base / kEarlier).string(), "No space left on device", false};
    orvi_test::write_file(failed / ".qorn-unmoved.json", launcher_core::json::to_json(note));
    for (const auto& [name, bytes] : c.files) orvi_test::write_file(failed / name, bytes);
    std::optional<launcher_platform::FileLock> other;
    if (c.running) other.emplace(launcher_platform::FileLock::acquire(failed / ".launcher.lock").value());
    const auto moves = move_earlier_app_data(kCurrent, kEarlier, {base.path()});
    ASSERT_EQ(moves.size(), 1u);
    EXPECT_EQ(moves[0].kind, c.kind) << moves[0].error;
    EXPECT_EQ(moves[0].kept, c.kept);
    EXPECT_EQ(set_aside_in(base.path()), 0u);
    if (c.kind == AppDataMove::Kind::Moved) {
      EXPECT_FALSE(stdfs::exists(base / kEarlier));
      EXPECT_TRUE(stdfs::exists(failed / "minecraft/instances/Old/instance.json"));
      EXPECT_FALSE(stdfs::exists(failed / ".qorn-unmoved.json"));
      EXPECT_EQ(orvi_test::names_in(base.path()), std::set<std::string>{kCurrent});
      // Nothing of the move is left in the ledger the data carried in.
      launcher_core::fs::OwnWork ledger(failed / "own-work");
      launcher_core::fs::take_move_copies(ledger, {failed, {}});
      EXPECT_TRUE(ledger.earlier().empty());
    } else {
      EXPECT_TRUE(stdfs::exists(base / kEarlier / "minecraft/instances/Old/instance.json"));
      EXPECT_TRUE(stdfs::exists(failed / ".qorn-unmoved.json"));
      for (const auto& [name, bytes] : c.files) EXPECT_TRUE(stdfs::exists(failed / name)) << name;
    }
  }
}

// A start cut off while it moves the data in over a failed start's folder leaves that folder and
// the copy noted in the ledger the data carries: the next start takes both and moves the data in.
TEST(EarlierAppData, AMoveOverAFailedStartsFolderCutOffIsFinishedByTheNextStart) {
  ORVI_SKIP_WITHOUT_TEST_SEAMS();
  orvi_test::TempDir disk;
  orvi_test::BindMounts mounts;
  const stdfs::path base = disk / "data-home";
  if (!earlier_data_on_an_overlay(mounts, disk.path(), base, "1g", 3000)) GTEST_SKIP() << "mounts are not allowed here (they need root)";
  const launcher_app::UnmovedNote note{(base / kEarlier).string(), "No space left on device", false};
  orvi_test::write_file(base / kCurrent / ".qorn-unmoved.json", launcher_core::json::to_json(note));
  orvi_test::write_file(base / kCurrent / ".launcher.lock", "");
  const int killed = move_in_a_child(base, {{"ORVI_TEST_KILL_AT", "folder-copy-partway"}});
  ASSERT_TRUE(WIFSIGNALED(killed) && WTERMSIG(killed) == SIGKILL);
  EXPECT_EQ(set_aside_in(base), 2u);  // the failed start's folder and the cut copy
  EXPECT_TRUE(whole(base / kEarlier, 3000));
  EXPECT_FALSE(stdfs::exists(base / kCurrent));

  const auto moves = move_earlier_app_data(kCurrent, kEarlier, {base});
  ASSERT_EQ(moves.size(), 1u);
  EXPECT_EQ(moves[0].kind, AppDataMove::Kind::Moved) << moves[0].error;
  EXPECT_EQ(orvi_test::names_in(base), std::set<std::string>{kCurrent});
  EXPECT_TRUE(whole(base / kCurrent, 3000));
  EXPECT_FALSE(stdfs::exists(base / kCurrent / ".qorn-unmoved.json"));
}

// A failed start's folder that holds the player's work since is kept, and the player is told once,
// in both languages, where the earlier data is and why it was not moved in.
TEST(EarlierAppData, AFailedStartsFolderKeptForThePlayersWorkIsToldOnce) {
  orvi_test::TempDir base;
  orvi_test::write_file(base / kEarlier / "minecraft/instances/Old/instance.json", "{}");
  const stdfs::path data = base / kCurrent;
  const launcher_app::UnmovedNote note{(base / kEarlier).string(), "No space left on device", false};
  orvi_test::write_file(data / ".qorn-unmoved.json", launcher_core::json::to_json(note));
  orvi_test::write_file(data / "minecraft/instances/Mine/instance.json", "{}");
  for (int start = 0; start < 2; ++start) {
    const auto moves = move_earlier_app_data(kCurrent, kEarlier, {base.path()});
    ASSERT_EQ(moves.size(), 1u);
    EXPECT_TRUE(moves[0].kept);
    const auto notice = launcher_app::note_unmoved_data(moves, data);
    if (start == 1) {
      EXPECT_EQ(notice, nullptr) << "told at the first start";
      break;
    }
    ASSERT_NE(notice, nullptr);
    const auto told = notice->take();
    ASSERT_TRUE(told.has_value());
    EXPECT_EQ(told->folder, (base / kEarlier).string());
    EXPECT_EQ(told->text.key, "app.earlierData.kept");
    EXPECT_NE(told->words.find((base / kEarlier).string()), std::string::npos) << told->words;
    const std::string english = orvi_test::english_text(told->text, told->words);
    EXPECT_EQ(english, "Your earlier data is still in " + (base / kEarlier).string() +
                           " and was not moved in: the new location already holds accounts or instances you added "
                           "since, and the two are not merged.");
    EXPECT_FALSE(notice->take().has_value()) << "once a run";
  }
  EXPECT_TRUE(stdfs::exists(base / kEarlier / "minecraft/instances/Old/instance.json"));
  EXPECT_TRUE(stdfs::exists(data / "minecraft/instances/Mine/instance.json"));
}

// What the launcher writes in its own folders as it is used (a launch's GPU choice, a shortcut's
// icon, an account's skins, the window's profile and logs), as its writers declare it: a retry
// over failed starts' folders that hold only that brings the earlier data in, in both folders, and
// tells nothing. One entry the launcher never writes keeps its folder apart and is the only name
// told, for the local-data folder as for the data folder, in both languages.
TEST(EarlierAppData, WhatTheLauncherWritesItselfNeverHoldsARetriedMoveBack) {
  const launcher_app::OwnFiles own =
      launcher_app::own_files_of(launcher_app::all_modules()).add(launcher_app::shell::window_own_files());
  struct Case {
    const char* what;
    std::string stray_data, stray_local;  // an entry the launcher never writes, in each folder
    std::string key;                      // what the player is told
  };
  const std::vector<Case> cases = {
      {"only the launcher's own", "", "", ""},
      {"a note of the player's in the data folder", "notes.txt", "", "app.earlierData.keptFor"},
      {"a note of the player's in the local-data folder", "", "notes.txt", "app.earlierData.localKeptFor"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    orvi_test::TempDir tmp;
    const stdfs::path roaming = tmp / "share", local = tmp / "state";
    orvi_test::write_file(roaming / kEarlier / "minecraft/instances/Old/instance.json", "{}");
    orvi_test::write_file(local / kEarlier / "logs/old.log", "old");
    for (const auto& base : {roaming, local}) {
      const launcher_app::UnmovedNote note{(base / kEarlier).string(), "No space left on device", true};
      orvi_test::write_file(base / kCurrent / ".qorn-unmoved.json", launcher_core::json::to_json(note));
    }
    for (const char* name : {"gpu-preferences.json", "gpu-user-preferences.json", "shortcut-icons/mine.png",
                             "skins/0123abcd.png", ".window-state.json", "jobs-history.json", "network-profiles.json",
                             "hydrator-index.sqlite", "hydrator-index.sqlite-wal", "hydrator-index.sqlite-shm",
                             "left-games.json", "own-work/records/x", ".launcher.lock"})
      orvi_test::write_file(roaming / kCurrent / name, "{}");
    for (const char* name : {"storage/salt", "mediakeys/x", "logs/now.log"}) orvi_test::write_file(local / kCurrent / name, "x");
    if (!c.stray_data.empty()) orvi_test::write_file(roaming / kCurrent / c.stray_data, "mine");
    if (!c.stray_local.empty()) orvi_test::write_file(local / kCurrent / c.stray_local, "mine");

    const auto moves = move_earlier_app_data(kCurrent, kEarlier, {roaming, local}, nullptr, own);
    ASSERT_EQ(moves.size(), 2u);
    for (size_t i = 0; i < 2; ++i) {
      const bool stray = !(i == 0 ? c.stray_data : c.stray_local).empty();
      EXPECT_EQ(moves[i].kind, stray ? AppDataMove::Kind::BothExist : AppDataMove::Kind::Moved) << i << " " << moves[i].error;
      EXPECT_EQ(moves[i].unknown, stray ? std::vector<std::string>{"notes.txt"} : std::vector<std::string>{}) << i;
    }
    if (c.stray_data.empty()) {
      EXPECT_TRUE(stdfs::exists(roaming / kCurrent / "minecraft/instances/Old/instance.json"));
    }
    if (c.stray_local.empty()) {
      EXPECT_EQ(orvi_test::read_file(local / kCurrent / "logs/old.log"), "old");
    }
    const auto notice = launcher_app::note_unmoved_data(moves, roaming / kCurrent, local / kCurrent);
    if (c.key.empty()) {
      EXPECT_EQ(notice, nullptr);
      EXPECT_EQ(orvi_test::names_in(roaming), std::set<std::string>{kCurrent});
      EXPECT_EQ(orvi_test::names_in(local), std::set<std::string>{kCurrent});
      continue;
    }
    ASSERT_NE(notice, nullptr);
    const auto told = notice->take();
    ASSERT_TRUE(told.has_value());
    EXPECT_EQ(told->text.key, c.key);
    EXPECT_NE(told->words.find("认不出（或读不了）的 notes.txt"), std::string::npos) << told->words;
    const std::string english = orvi_test::english_text(told->text, told->words);
    EXPECT_NE(english.find("the new location holds notes.txt, which the launcher does not know"), std::string::npos) << english;
    EXPECT_FALSE(orvi_test::has_chinese(english)) << english;
  }
}
