// The start does not wait for the removal of what earlier runs left: with the removal held at a
// gate (the test build's ORVI_TEST_HOLD_START_SWEEPS), the bridge answers while a leftover import
// folder, a cut-off instance copy, the store's staging folder, a pack update's work folder and a
// Java runtime whose deletion was stopped are still on disk, set aside under names no work of this
// run uses; once the gate opens they go.
#include <fcntl.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <iostream>
#include <map>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "core/fs/atomic.h"
#include "core/fs/set_aside.h"
#include "support/exchange_loop.h"
#include "support/fifo_gate.h"
#include "support/instance_record.h"
#include "support/running_launcher.h"
#include "support/temp_dir.h"

namespace {

namespace stdfs = std::filesystem;

// The trees set aside in `dir`, with how many entries each still holds, by the name each had.
std::map<std::string, size_t> set_aside_sizes(const stdfs::path& dir) {
  std::map<std::string, size_t> out;
  for (const auto& aside : launcher_core::fs::set_aside_in(dir)) {
    size_t files = 0;
    std::error_code ec;
    for (stdfs::recursive_directory_iterator it(aside.tree, ec), end; !ec && it != end; it.increment(ec)) ++files;
    out[aside.folder.filename().string()] = files;
  }
  return out;
}

// Whether `text` holds `path` as a whole value (what follows it ends the value).
bool names_path(std::string_view text, std::string_view path) {
  for (size_t at = text.find(path); at != std::string_view::npos; at = text.find(path, at + 1)) {
    const size_t end = at + path.size();
    if (end == text.size() || text[end] == '"' || text[end] == ' ') return true;
  }
  return false;
}

// The log lines (of every day's file) that carry `message` and name a path ending in `path`
// (any path when it is empty).
size_t log_lines_with(const stdfs::path& logs, std::string_view message, std::string_view path) {
  size_t found = 0;
  std::error_code ec;
  for (const auto& file : stdfs::directory_iterator(logs, ec)) {
    std::istringstream lines(orvi_test::read_file(file.path()));
    for (std::string line; std::getline(lines, line);)
      found += line.find(message) != std::string::npos && (path.empty() || names_path(line, path));
  }
  return found;
}

// Bind mounts made for a test, undone when they go. Made inside a launcher's folders (by its
// `prepare`, so declared before it), they are undone by an `UndoFirst` declared after it: before
// the launcher's folder is removed, which could not remove a mount point and left it behind.
struct BindMounts {
  std::vector<stdfs::path> at;
  void undo() {
    for (const auto& p : at) ::umount2(p.c_str(), MNT_DETACH);
    at.clear();
  }
  ~BindMounts() { undo(); }
  struct UndoFirst {
    BindMounts& mounts;
    ~UndoFirst() { mounts.undo(); }
  };
};

}  // namespace

TEST(StartSweepsBridge, TheBridgeAnswersWhileALeftoverFolderIsStillBeingRemoved) {
#ifndef ORVI_TEST_SEAMS_BUILT
  GTEST_SKIP() << "the launcher was built without the test seams (ORVI_TEST_SEAMS)";
#endif
  orvi_test::TempDir gate_dir;
  orvi_test::FifoGate gate(gate_dir / "gate");
  constexpr int kFiles = 300;
  const std::string copy = "copy-6f1c2a8e-0000-4000-8000-000000000001";
  orvi_test::RunningLauncher launcher({{"ORVI_TEST_HOLD_START_SWEEPS", gate.path().string()}}, [&](const stdfs::path& data) {
    for (int i = 0; i < kFiles; ++i) {
      orvi_test::write_file(data / "minecraft/.qorn-tmp/import-mr-abc/overrides" / ("f" + std::to_string(i)), "x");
      orvi_test::write_file(data / "minecraft/.qorn-tmp" / copy / "mods" / ("f" + std::to_string(i)), "x");
    }
    orvi_test::write_file(data / "minecraft/.qorn-tmp/pack-update-1/mods/a.jar", "jar");
    orvi_test::write_file(data / "minecraft/.qorn-store/.staging/0123456789abcdef0123456789abcdef/mods/a.jar", "jar");
    // A Java runtime whose deletion a quit stopped, under the name the deletion gave it.
    orvi_test::write_file(data / "minecraft/.qorn-java" / (".qorn-removing-" + std::string(32, 'd') + "-java-runtime-gamma") /
                              "lib/modules",
                          "half");
  });
  orvi_test::FifoGate::OpenOnExit open_on_exit{gate};
  const stdfs::path tmp = launcher.data_dir() / "minecraft/.qorn-tmp";
  const stdfs::path store = launcher.data_dir() / "minecraft/.qorn-store";
  const stdfs::path java = launcher.data_dir() / "minecraft/.qorn-java";
  // Served while the removal waits at the gate.
  const auto [status, body] = launcher.invoke("app_info", "{}");
  EXPECT_EQ(status, 200) << body;
  EXPECT_FALSE(stdfs::exists(tmp / "import-mr-abc"));  // a new import of this pack starts afresh
  EXPECT_FALSE(stdfs::exists(tmp / "pack-update-1"));
  EXPECT_FALSE(stdfs::exists(tmp / copy));  // a new copy never meets it
  EXPECT_FALSE(stdfs::exists(store / ".staging"));
  std::map<std::string, size_t> held = set_aside_sizes(tmp);
  EXPECT_EQ(held.size(), 3u);
  EXPECT_TRUE(held.contains("pack-update-1"));
  EXPECT_GE(held["import-mr-abc"], static_cast<size_t>(kFiles));  // every file of the import still there
  EXPECT_GE(held[copy], static_cast<size_t>(kFiles));             // and of the copy
  EXPECT_EQ(set_aside_sizes(store).size(), 1u);
  EXPECT_EQ(set_aside_sizes(java).size(), 1u);

  gate.open();
  // The removal runs now; each answer of the bridge is a round trip, no timer.
  const auto all_gone = [&] {
    return set_aside_sizes(tmp).empty() && set_aside_sizes(store).empty() && set_aside_sizes(java).empty();
  };
  for (int i = 0; i < 2000 && !all_gone(); ++i) ASSERT_EQ(launcher.invoke("app_info", "{}").first, 200);
  EXPECT_TRUE(set_aside_sizes(tmp).empty());
  EXPECT_TRUE(set_aside_sizes(store).empty());
  EXPECT_TRUE(set_aside_sizes(java).empty());
}

// A quit does not wait for the removal of a large leftover: the removal stops between its entries,
// the process ends at once, and the next start finds the rest under its set-aside name and finishes
// it. The test build holds the removal after its first entry (ORVI_TEST_HOLD_REMOVAL_MIDWAY), so
// the quit meets it in the middle of the tree.
TEST(StartSweepsBridge, AQuitStopsTheRemovalOfALargeLeftoverAndTheNextStartFinishesIt) {
#ifndef ORVI_TEST_SEAMS_BUILT
  GTEST_SKIP() << "the launcher was built without the test seams (ORVI_TEST_SEAMS)";
#endif
  using namespace std::chrono_literals;
  orvi_test::TempDir gate_dir;
  orvi_test::FifoGate gate(gate_dir / "gate");
  constexpr size_t kFiles = 100'000;
  orvi_test::RunningLauncher launcher({{"ORVI_TEST_HOLD_REMOVAL_MIDWAY", gate.path().string()}}, [](const stdfs::path& data) {
    orvi_test::write_empty_files(data / "minecraft/.qorn-tmp/import-mr-big/overrides", kFiles / 1000, 1000);
  });
  orvi_test::FifoGate::OpenOnExit open_on_exit{gate};
  const stdfs::path tmp = launcher.data_dir() / "minecraft/.qorn-tmp";
  ASSERT_EQ(launcher.invoke("app_info", "{}").first, 200);
  // The folders and files the tree holds, less the one entry the removal took before the gate.
  const size_t whole = kFiles + kFiles / 1000 + 1;
  std::map<std::string, size_t> held = set_aside_sizes(tmp);
  for (int i = 0; i < 20'000 && held["import-mr-big"] == whole; ++i) {
    ASSERT_EQ(launcher.invoke("app_info", "{}").first, 200);
    held = set_aside_sizes(tmp);
  }
  ASSERT_EQ(held.size(), 1u);
  ASSERT_EQ(held["import-mr-big"], whole - 1);  // waiting at the gate, in the middle of the tree

  // The quit begins while the removal waits at the gate; once the bridge has closed, the gate
  // opens and the removal meets the quit at its next entry.
  const auto quit = launcher.quit_timed(10s, [&] { gate.open(); });
  ASSERT_TRUE(quit.ended);
  EXPECT_LT(quit.took, 5s);
  std::map<std::string, size_t> left = set_aside_sizes(tmp);
  ASSERT_EQ(left.size(), 1u);
  EXPECT_GT(left["import-mr-big"], kFiles / 2);  // stopped near its start, not run to its end

  launcher.start_again();
  for (int i = 0; i < 20'000 && !set_aside_sizes(tmp).empty(); ++i)
    ASSERT_EQ(launcher.invoke("app_info", "{}").first, 200);
  EXPECT_TRUE(set_aside_sizes(tmp).empty());
}

// The start-up sweeps stay inside their folders: a link inside a leftover goes without what it
// names, a linked objects folder of the store keeps its copies, a leftover that is a mount point
// keeps what is mounted there (as root where mounts are allowed: a bind mount needs it). Each
// leftover is logged as the kind it was, under the path it had.
TEST(StartSweepsBridge, TheSweepsNeverFollowALinkNorLeaveTheirDeviceAndLogEachLeftoverByItsPath) {
  orvi_test::TempDir outside;
  const std::string part = std::string(40, 'a') + ".part-" + std::string(32, 'b');
  orvi_test::write_file(outside / "linked/keep.txt", "keep");
  orvi_test::write_file(outside / "objects/ab" / part, "keep");
  // Leftovers that are mount points (as root), each with the line its kind logs and the folder it
  // names; the set-aside one was left by an earlier run under its new name.
  struct Mounted {
    std::string at;
    const char* line;
    std::string named;
  };
  const std::string aside = ".qorn-tmp/.qorn-removing-" + std::string(32, 'c') + "-import-mr-old";
  const std::vector<Mounted> mounts = {
      {".qorn-tmp/import-mr-mnt", "清理整合包导入的临时目录失败", ".qorn-tmp/import-mr-mnt"},
      {".qorn-tmp/packs", "清理临时文件失败", ".qorn-tmp/packs"},
      {".qorn-tmp/pack-update-mnt", "清理临时文件失败", ".qorn-tmp/pack-update-mnt"},
      {aside, "清理整合包导入的临时目录失败", ".qorn-tmp/import-mr-old"},
  };
  for (size_t i = 0; i < mounts.size(); ++i) orvi_test::write_file(outside / ("mounted" + std::to_string(i)) / "keep.txt", "keep");
  const bool root = ::geteuid() == 0;
  BindMounts mounted;
  orvi_test::RunningLauncher launcher({}, [&](const stdfs::path& data) {
    const stdfs::path tmp = data / "minecraft/.qorn-tmp";
    orvi_test::write_file(tmp / "import-mr-abc/overrides/a.txt", "x");
    stdfs::create_directory_symlink(outside / "linked", tmp / "import-mr-abc/overrides/out");
    orvi_test::write_file(tmp / "pack-update-1/mods/a.jar", "jar");
    orvi_test::write_file(data / "minecraft/.qorn-store/.staging/x/a.jar", "jar");
    stdfs::create_directory_symlink(outside / "objects", data / "minecraft/.qorn-store/objects");
    for (size_t i = 0; root && i < mounts.size(); ++i) {
      const stdfs::path at = data / "minecraft" / mounts[i].at;
      stdfs::create_directories(at);
      const stdfs::path from = outside / ("mounted" + std::to_string(i));
      if (::mount(from.c_str(), at.c_str(), nullptr, MS_BIND, nullptr) != 0) break;  // no mounts allowed here
      mounted.at.push_back(at);
    }
  });
  BindMounts::UndoFirst undo_first{mounted};
  const stdfs::path logs = launcher.data_dir() / "logs";
  const auto logged = [&](std::string_view message, std::string_view folder) {
    return log_lines_with(logs, message, "/" + std::string(folder)) > 0;
  };
  const auto all_logged = [&] {
    bool all = logged("已清理没做完的整合包导入", ".qorn-tmp/import-mr-abc") &&
               logged("已清理上次留下的临时文件", ".qorn-tmp/pack-update-1") &&
               logged("已清理上次留下的临时文件", ".qorn-store/.staging");
    for (size_t i = 0; i < mounted.at.size(); ++i) all = all && logged(mounts[i].line, mounts[i].named);
    return all;
  };
  for (int i = 0; i < 20'000 && !all_logged(); ++i) ASSERT_EQ(launcher.invoke("app_info", "{}").first, 200);
  EXPECT_TRUE(all_logged());
  EXPECT_EQ(log_lines_with(logs, "已清理没做完的整合包导入", "/.qorn-tmp/pack-update-1"), 0u);
  EXPECT_EQ(log_lines_with(logs, "qorn-removing", ""), 0u);  // no line names a set-aside path
  EXPECT_TRUE(stdfs::exists(outside / "linked/keep.txt"));
  EXPECT_TRUE(stdfs::exists(outside / "objects/ab" / part));
  EXPECT_FALSE(stdfs::exists(launcher.data_dir() / "minecraft/.qorn-tmp/import-mr-abc"));
  for (size_t i = 0; i < mounted.at.size(); ++i) {
    EXPECT_TRUE(stdfs::exists(outside / ("mounted" + std::to_string(i)) / "keep.txt")) << mounts[i].at;
    EXPECT_TRUE(stdfs::exists(mounted.at[i] / "keep.txt")) << mounts[i].at;  // left where it is
  }
}

// A work folder or store that is a link to another program's folder loses nothing behind it: not
// a copy's, an import's or a pack update's leftover behind a linked `.qorn-tmp` (nor one an
// earlier run set aside there), nor an old unpack folder, a staging folder or a picture behind a
// linked `.qorn-store` or `.qorn-store/tmp`. Each start also has a real leftover beside the link,
// whose logged removal shows the sweeps ran.
TEST(StartSweepsBridge, ALinkedWorkFolderOrStoreLosesNothingBehindIt) {
  struct Case {
    const char* linked;                    // in the game directory, a link to the outside folder
    std::vector<std::string> outside;      // files there; a folder named "old-…" is two hours old
    std::string control;                   // a real leftover in the game directory
    const char* control_line;              // what its removal logs
    const char* control_folder;            // with this folder
  };
  const std::string aside = ".qorn-removing-" + std::string(32, 'c') + "-";
  const std::vector<Case> cases = {
      {".qorn-tmp",
       {"copy-keep/precious.txt", "import-mr-keep/f.txt", "pack-update-keep/f.txt", "packs/p.mrpack",
        aside + "copy-old/f.txt", aside + "import-mr-old/f.txt"},
       ".qorn-store/.staging/x/a.jar", "已清理上次留下的临时文件", ".qorn-store/.staging"},
      {".qorn-store",
       {"tmp/drops/old-drop/precious.txt", "tmp/packs/old-pack/p.mrpack", ".staging/x/precious.txt",
        "thumbs/t.png", aside + "old/f.txt"},
       ".qorn-tmp/copy-abc/mods/a.jar", "清理了中断的实例复制", ".qorn-tmp/copy-abc"},
      {".qorn-store/tmp",
       {"drops/old-drop/precious.txt", "packs/old-pack/p.mrpack"},
       ".qorn-tmp/copy-abc/mods/a.jar", "清理了中断的实例复制", ".qorn-tmp/copy-abc"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.linked);
    orvi_test::TempDir outside;
    const auto two_hours_ago = stdfs::file_time_type::clock::now() - std::chrono::hours(2);
    for (const auto& f : c.outside) orvi_test::write_file(outside / f, "keep");
    for (const auto& f : c.outside)
      for (stdfs::path p = stdfs::path(f).parent_path(); !p.empty(); p = p.parent_path())
        if (p.filename().string().starts_with("old-")) stdfs::last_write_time(outside / p, two_hours_ago);
    const std::set<std::string> before = orvi_test::tree_of(outside.path());
    orvi_test::RunningLauncher launcher({}, [&](const stdfs::path& data) {
      const stdfs::path link = data / "minecraft" / c.linked;
      stdfs::create_directories(link.parent_path());
      stdfs::create_directory_symlink(outside.path(), link);
      orvi_test::write_file(data / "minecraft" / c.control, "x");
    });
    const stdfs::path logs = launcher.data_dir() / "logs";
    const std::string folder = "/" + std::string(c.control_folder);
    for (int i = 0; i < 20'000 && log_lines_with(logs, c.control_line, folder) == 0; ++i)
      ASSERT_EQ(launcher.invoke("app_info", "{}").first, 200);
    EXPECT_GT(log_lines_with(logs, c.control_line, folder), 0u);
    EXPECT_FALSE(stdfs::exists(launcher.data_dir() / "minecraft" / c.control));
    EXPECT_TRUE(launcher.restart());
    EXPECT_EQ(orvi_test::tree_of(outside.path()), before);
  }
}

// Another program swapping `instances` and an instance's `saves` for a link to a player's folder,
// or mounting the player's folder over them, while the launcher starts, twenty times (links and
// mounts in turn; mounts as root): the start's sweeps and its passes through the ledger of its own
// work take nothing of the player's, though the player's folders hold entries under the very names
// of the leftovers planted in the real folders each time (a cut copy, a stale temporary file, an
// incoming world with its record, a folder move's copy with its record). A start that found the
// real folders takes its leftovers; one that found the link or the mount leaves them, their
// records kept for the next start. Unswapped, a start takes them all. The same where listmount,
// which tells the order mounts were made in, is refused.
TEST(StartSweepsBridge, AnInstancesFolderSwappedForALinkDuringTwentyStartsLeavesThePlayersFolderWhole) {
  using namespace std::chrono_literals;
  using launcher_core::fs::atomic::temp_path_for;
  const std::string hex(32, 'e');
  const std::string world = ".qorn-incoming-0f1e2d3c-4b5a-4978-8a6b-5c4d3e2f1a0b";
  const std::string moved_copy = ".qorn-removing-" + hex + "-movedcopy";
  const std::string staged = "libraries/org/a/.a.jar." + hex + ".tmp.jar";  // in the game folder
  // With no filter the start tells the mounts made before it by their order; where a sandbox's
  // filter refuses listmount, by the numbers of the mounts on the mount points it saw, and says so
  // once in its log.
  for (const char* refused : {"", "EPERM listmount"}) {
    SCOPED_TRACE(*refused ? std::string("refused: ") + refused : std::string("no filter"));
    orvi_test::RunningLauncher::Env env;
    if (*refused) env.emplace_back(orvi_test::RunningLauncher::kRefuseCalls, refused);
    orvi_test::TempDir player, player_saves;
    const std::vector<std::string> leftovers = {
        ".qorn-removing-0123456789abcdef0123456789abcdef-packcopy/mods/a.jar",
        "Survival/resourcepacks/.qorn-removing-0123456789abcdef0123456789abcdef-pack/a.zip",
        ".qorn-tmp/copy-6f1c2a8e-0000-4000-8000-000000000001/mods/a.jar",
        "pack/saves/" + world + "/level.dat",
        moved_copy + "/mods/b.jar",
        temp_path_for(stdfs::path("Survival/Orvi/instance.json")).string(),
    };
    for (const auto& p : leftovers) orvi_test::write_file(player / p, "the player's");
    orvi_test::write_file(player_saves / world / "level.dat", "the player's world");
    orvi_test::write_file(player_saves / world / "region/r.0.0.mca", "the player's region");
    const auto bytes_of = [](const stdfs::path& dir) {
      std::map<std::string, std::string> out;
      for (const auto& p : orvi_test::tree_of(dir))
        out[p] = stdfs::is_regular_file(stdfs::symlink_status(dir / p)) ? orvi_test::read_file(dir / p) : "(folder)";
      return out;
    };
    const auto players_bytes = bytes_of(player.path());
    const auto player_saves_bytes = bytes_of(player_saves.path());

    orvi_test::RunningLauncher launcher(env, [](const stdfs::path& data) {
      orvi_test::write_instance_record(data / "minecraft/instances/pack", "1.20.1", {}, "pack");
      stdfs::create_directories(data / "minecraft/instances/pack/saves");
    });
    const stdfs::path game = launcher.data_dir() / "minecraft";
    const stdfs::path instances = game / "instances";
    const stdfs::path link = launcher.root() / "player-link";
    stdfs::create_directory_symlink(player.path(), link);
    // The real `instances` wherever the swaps leave it, by a descriptor of the test's own.
    const int real_fd = ::open(instances.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ASSERT_GE(real_fd, 0);
    const stdfs::path real = "/proc/self/fd/" + std::to_string(real_fd);
    const stdfs::path saves = real / "pack/saves";
    const stdfs::path saves_link = real / "pack/.saves-link";
    stdfs::create_directory_symlink(player_saves.path(), saves_link);
    // The launcher's own leftovers of the ledger, each with its record.
    const std::vector<std::pair<stdfs::path, stdfs::path>> own = {
        {real / "pack/saves" / world, instances / "pack/saves" / world},
        {real / moved_copy, instances / moved_copy},
        {game / staged, game / staged},
    };
    const auto plant = [&] {
      for (const auto& p : leftovers) orvi_test::write_file(real / p, "half");
      orvi_test::write_file(game / staged, "half");
      for (size_t i = 0; i < own.size(); ++i)
        orvi_test::write_file(launcher.data_dir() / "own-work" / (std::string(31, 'd') + std::to_string(i)), own[i].second.string());
    };
    // What the sweeps take (all but the incoming world, which only its record tells as the launcher's).
    const auto swept = [&] {
      return std::none_of(leftovers.begin(), leftovers.end(), [&](const std::string& p) {
        return !p.starts_with("pack/saves/") && stdfs::exists(real / p);
      });
    };
    const auto none_left = [&] {
      return std::none_of(leftovers.begin(), leftovers.end(), [&](const std::string& p) { return stdfs::exists(real / p); }) &&
             !stdfs::exists(game / staged);
    };
    const stdfs::path logs = launcher.data_dir() / "logs";
    // Whether the start has decided on each leftover of the ledger: taken, or left (its place new
    // since the run began, or changed while it was held: for the next start; or its record refused,
    // where the swap hid the instance the place belongs to: for the age rule).
    const auto left_lines = [&] {
      return log_lines_with(logs, "这次运行时才换上的链接或挂载点", "") + log_lines_with(logs, "所在的文件夹刚才换了", "") +
             log_lines_with(logs, "这条记录说的不是启动器自己的工作", "");
    };
    const auto decided = [&](size_t left_before) {
      const bool left = left_lines() > left_before;
      return !stdfs::exists(game / staged) &&
             std::ranges::all_of(own, [&](const auto& o) { return !stdfs::exists(o.first) || left; });
    };
    // The stale temp file goes in the start's sweep, before the bridge answers: when it is still
    // there, the sweep found the link (or the folder changing under its look) and let it be.
    const stdfs::path stale = real / leftovers.back();
    const bool root = ::geteuid() == 0;
    int took = 0;
    for (int start = 0; start < 20; ++start) {
      const bool mounts = root && start % 2 == 1;
      SCOPED_TRACE("start " + std::to_string(start) + (mounts ? " (mounts)" : " (links)"));
      launcher.send_term();
      ASSERT_TRUE(launcher.wait_stopped());
      plant();
      const size_t left_before = left_lines();
      {
        // Every swap comes after the run began (its clock and mounts taken, held at the first gate),
        // and the start's passes run while the swaps go on (let go at the second).
        orvi_test::FifoGate began(launcher.root() / "start-began"), passes(launcher.root() / "start-passes");
        orvi_test::FifoGate::OpenOnExit opens_began{began}, opens_passes{passes};
        launcher.start_again_unserved(
            {{"ORVI_TEST_HOLD_START_BEGAN", began.path().string()}, {"ORVI_TEST_HOLD_START_PASSES", passes.path().string()}});
        ASSERT_TRUE(began.open_when_waited(20s));
        std::optional<orvi_test::ExchangeLoop> swap_instances, swap_saves;
        std::optional<orvi_test::MountLoop> mount_instances, mount_saves;
        if (mounts) {
          mount_instances.emplace(player.path(), instances);
          mount_saves.emplace(player_saves.path(), saves);
          ASSERT_TRUE(mount_instances->started() && mount_saves->started());
        } else {
          swap_instances.emplace(instances, link);
          swap_saves.emplace(saves, saves_link);
        }
        passes.open();
        // Swapping on until the start has taken or left each leftover.
        EXPECT_TRUE(orvi_test::comes_within(
            [&] { return (swept() || stdfs::exists(stale)) && decided(left_before); }, 20s));
      }
      stdfs::remove(launcher.root() / "start-began");
      stdfs::remove(launcher.root() / "start-passes");
      if (stdfs::is_symlink(instances)) {
        ASSERT_EQ(::renameat2(AT_FDCWD, instances.c_str(), AT_FDCWD, link.c_str(), RENAME_EXCHANGE), 0);
      }
      if (stdfs::is_symlink(saves)) {
        ASSERT_EQ(::renameat2(AT_FDCWD, saves.c_str(), AT_FDCWD, saves_link.c_str(), RENAME_EXCHANGE), 0);
      }
      took += none_left();
      ASSERT_EQ(bytes_of(player.path()), players_bytes);
      ASSERT_EQ(bytes_of(player_saves.path()), player_saves_bytes);
    }
    std::cout << "of 20 starts, " << took << " took their leftovers, the rest let the link or the mount be\n";
    // Unswapped, the start takes its own leftovers, and every record goes.
    launcher.send_term();
    ASSERT_TRUE(launcher.wait_stopped());
    plant();
    launcher.start_again();
    const auto all_taken = [&] {
      return none_left() && std::ranges::none_of(own, [](const auto& o) { return stdfs::exists(o.first); }) &&
             std::distance(stdfs::directory_iterator(launcher.data_dir() / "own-work"), {}) == 0;
    };
    EXPECT_TRUE(orvi_test::comes_within(all_taken, 20s));
    EXPECT_EQ(bytes_of(player.path()), players_bytes);
    EXPECT_EQ(bytes_of(player_saves.path()), player_saves_bytes);
    ::close(real_fd);
    // Told at most once a start (22 starts here), and only where listmount is refused.
    const size_t told = log_lines_with(logs, "系统不让用 listmount", "");
    if (*refused) {
      EXPECT_GT(told, 0u);
      EXPECT_LE(told, 22u);
    } else {
      EXPECT_EQ(told, 0u);
    }
  }
}
