// The ledger of the launcher's own work, through the program: planted records that name a
// player's files in ways no run writes, and a ledger folder that is a link or a bind mount to a
// player's folder, touch nothing of the player's at the next start; a ledger of 200,000 planted
// records neither holds the bridge back nor costs the launcher much memory. The instance copy's
// stage folder that is a link or a mount to a player's folder receives nothing.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <regex>
#include <sstream>
#include <string>
#include <utility>

#include "core/fs/own_work.h"
#include "support/bind_mounts.h"
#include "support/instance_record.h"
#include "support/running_launcher.h"
#include "support/temp_dir.h"

namespace {

namespace stdfs = std::filesystem;
using namespace std::chrono_literals;

const std::string kHex(32, 'a');

std::string record_name(size_t i) {
  std::string n = std::to_string(i);
  return std::string(32 - n.size(), 'b') + n;
}

size_t entries_in(const stdfs::path& dir) {
  size_t n = 0;
  std::error_code ec;
  for (stdfs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) ++n;
  return n;
}

// Each record of the ledger `dir`, a line each: its name and what it says.
std::string records_left(const stdfs::path& dir) {
  std::string out;
  std::error_code ec;
  for (stdfs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec))
    out += it->path().filename().string() + " = " + orvi_test::read_file(it->path()) + "\n";
  return out;
}

bool logged(const stdfs::path& logs, std::string_view message) {
  std::error_code ec;
  for (stdfs::directory_iterator it(logs, ec), end; !ec && it != end; it.increment(ec))
    if (orvi_test::read_file(it->path()).find(message) != std::string::npos) return true;
  return false;
}

// The peak resident memory of the process, in KiB.
long peak_kib(int pid) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  for (std::string line; std::getline(status, line);)
    if (line.starts_with("VmHWM:")) return std::stol(line.substr(6));
  return -1;
}

// The sanitizer build keeps what a program frees aside for a while (its quarantine, 256 MiB): how
// much of that a peak holds follows the machine's load, not the program (on two loaded cores the
// start with the planted ledger peaked 87 MiB over a plain start with it, 4 MiB without it). A
// launcher whose peak is measured keeps a small one (8 MiB: 17 MiB over a plain start there), so
// its peak is what it holds, and the bound below stays far from both that and a start that holds
// every record (over 800 MiB). Only the sanitizer reads the option.
orvi_test::RunningLauncher::Env measured_peak() {
  const char* inherited = std::getenv("ASAN_OPTIONS");
  std::string options = inherited ? inherited : "";
  if (!options.empty()) options += ':';
  // The start's pass through the ledger is measured while it goes on.
  return {{"ASAN_OPTIONS", options + "quarantine_size_mb=8:thread_local_quarantine_size_kb=64"},
          {orvi_test::RunningLauncher::kDuringStartWork, "yes"}};
}

}  // namespace

TEST(OwnWorkBridge, PlantedRecordsAndALinkedOrMountedLedgerTouchNothingOfThePlayers) {
  enum class Ledger { Plain, Link, Mount };
  // Also where statx tells no mount id (answering ENOSYS, as before Linux 5.8).
  for (const char* refused : {"", "ENOSYS statx"})
  for (const Ledger ledger : {Ledger::Plain, Ledger::Link, Ledger::Mount}) {
    SCOPED_TRACE(std::to_string(static_cast<int>(ledger)) + (*refused ? std::string(", refused: ") + refused : ""));
    orvi_test::RunningLauncher::Env env;
    if (*refused) {
      env.emplace_back(orvi_test::RunningLauncher::kRefuseCalls, refused);
      // Without ordered mount ids a start trusts the mounts it saw only while no mount comes or
      // goes: the mounts other tests make meanwhile must not be changes of its table.
      env.emplace_back(orvi_test::RunningLauncher::kOwnMounts, "");
    }
    orvi_test::TempDir outside_dir;
    const stdfs::path player = outside_dir / "Documents";
    std::optional<orvi_test::BindMounts> mounts{std::in_place};  // undone before the launcher's folders go
    bool mount_refused = false;
    orvi_test::RunningLauncher launcher(env, [&](const stdfs::path& data) {
      const stdfs::path g = data / "minecraft";
      const stdfs::path records = data / "own-work";
      orvi_test::write_file(player / "notes.txt", "mine");
      orvi_test::write_file(player / kHex, "");  // MD5-named files
      orvi_test::write_file(player / std::string(32, 'c'), (player / "gone").string());
      orvi_test::write_file(player / (".photos." + kHex + ".tmp") / "p.jpg", "photo");
      orvi_test::write_file(player / "saves/.qorn-incoming-0f1e2d3c-4b5a-4978-8a6b-5c4d3e2f1a0b/level.dat", "world");
      orvi_test::write_file(player / "lib" / (".y.jar." + kHex + ".tmp.jar"), "mine");
      orvi_test::write_file(g / "instances/a/saves/MyWorld/level.dat", "world");
      stdfs::create_directories(g / "libraries");
      stdfs::create_directory_symlink(player / "lib", g / "libraries/linked");
      if (ledger == Ledger::Link) {
        stdfs::create_directory_symlink(player, records);
        return;
      }
      if (ledger == Ledger::Mount) {
        mount_refused = !mounts->mount(player, records);
        return;
      }
      const std::string jar = "/.a.jar." + kHex + ".tmp.jar";
      const std::string planted[] = {
          (player / "notes.txt").string() + std::string(1, '\0') + jar,
          (g / "instances/a/saves/MyWorld").string() + std::string(1, '\0') + "/.qorn-incoming-0f1e2d3c-4b5a-4978-8a6b-5c4d3e2f1a0b",
          "libraries/.x.jar." + kHex + ".tmp.jar",
          (g / "libraries/../../../Documents/notes.txt").string(),
          (g / "libraries/linked" / (".y.jar." + kHex + ".tmp.jar")).string(),
          (player / (".photos." + kHex + ".tmp")).string(),
          (player / "saves/.qorn-incoming-0f1e2d3c-4b5a-4978-8a6b-5c4d3e2f1a0b").string(),
          "/",
      };
      size_t i = 0;
      for (const auto& bytes : planted) orvi_test::write_file(records / record_name(i++), bytes);
    });
    if (mount_refused) GTEST_SKIP() << "no bind mount allowed here";
    ASSERT_EQ(launcher.invoke("app_info", "{}").first, 200);
    const stdfs::path records = launcher.data_dir() / "own-work";
    if (ledger == Ledger::Plain) {
      EXPECT_TRUE(orvi_test::comes_within([&] { return entries_in(records) == 0; }, 30s))
          << "every planted record goes; left:\n" << records_left(records) << orvi_test::launcher_log_text(launcher);
    } else {
      EXPECT_TRUE(orvi_test::comes_within(
          [&] { return logged(launcher.data_dir() / "logs", "记录正在做的文件的文件夹不是启动器自己的"); }, 30s));
    }
    ASSERT_TRUE(launcher.restart());  // and once more: a second start finds the same
    ASSERT_EQ(launcher.invoke("app_info", "{}").first, 200);
    EXPECT_EQ(orvi_test::read_file(player / "notes.txt"), "mine");
    EXPECT_TRUE(stdfs::exists(player / kHex));
    EXPECT_EQ(orvi_test::read_file(player / std::string(32, 'c')), (player / "gone").string());
    EXPECT_EQ(orvi_test::read_file(player / (".photos." + kHex + ".tmp") / "p.jpg"), "photo");
    EXPECT_EQ(orvi_test::read_file(player / "saves/.qorn-incoming-0f1e2d3c-4b5a-4978-8a6b-5c4d3e2f1a0b/level.dat"), "world");
    EXPECT_EQ(orvi_test::read_file(player / "lib" / (".y.jar." + kHex + ".tmp.jar")), "mine");
    EXPECT_EQ(orvi_test::read_file(launcher.data_dir() / "minecraft/instances/a/saves/MyWorld/level.dat"), "world");
    EXPECT_EQ(entries_in(player), 6u) << "nothing written into the player's folder";
    mounts.reset();
  }
}

// The instance copy's stage, `instances/.qorn-tmp` with `instances` a mount of its own, a link or a
// bind mount to a player's folder on another disk: the copy fails saying so in both languages,
// nothing is staged or left there, at this start or after the next.
TEST(OwnWorkBridge, ACopyIsNeverStagedInALinkedOrMountedStageFolder) {
  for (const bool mounted : {false, true}) {
    SCOPED_TRACE(mounted ? "a bind mount" : "a link");
    orvi_test::TempDir outside;
    const stdfs::path player = outside / "PlayerStuff";
    orvi_test::write_file(player / "mine.txt", "mine");
    std::optional<orvi_test::BindMounts> mounts{std::in_place};  // undone before the launcher's folders go
    bool refused = false;
    orvi_test::RunningLauncher launcher({}, [&](const stdfs::path& data) {
      const stdfs::path instances = data / "minecraft/instances";
      if (!mounts->tmpfs(instances)) {
        refused = true;
        return;
      }
      orvi_test::write_instance_record(instances / "a", "1.20.1");
      for (int i = 0; i < 30; ++i) orvi_test::write_file(instances / "a/saves/W/region" / ("r" + std::to_string(i)), "chunk");
      if (mounted) refused = !mounts->mount(player, instances / ".qorn-tmp");
      else stdfs::create_directory_symlink(player, instances / ".qorn-tmp");
    });
    if (refused) GTEST_SKIP() << "no mount allowed here";
    const auto started = orvi_test::call(launcher, "instances_copy", {{"instanceId", "a"}, {"name", "Copy"}, {"includeWorlds", true}});
    ASSERT_TRUE(started.contains("jobId")) << started.dump();
    const auto job = orvi_test::wait_for_job(launcher, started["jobId"].get<std::string>());
    EXPECT_EQ(job["state"], "failed") << job.dump();
    EXPECT_NE(job.dump().find("暂存文件夹被换成了链接或挂载点"), std::string::npos) << job.dump();
    ASSERT_TRUE(launcher.restart());
    ASSERT_EQ(launcher.invoke("app_info", "{}").first, 200);
    EXPECT_FALSE(stdfs::exists(launcher.data_dir() / "minecraft/instances/Copy"));
    EXPECT_EQ(entries_in(player), 1u) << "nothing staged or left in the player's folder";
    EXPECT_EQ(orvi_test::read_file(player / "mine.txt"), "mine");
    mounts.reset();
  }
}

namespace {

// The counts in the last line of the start's pass through the ledger (the records it read and
// kept), once it has ended.
std::optional<std::pair<size_t, size_t>> pass_counts(const stdfs::path& logs) {
  std::optional<std::pair<size_t, size_t>> out;
  const std::regex counts(R"re(read="?(\d+)"? kept="?(\d+))re");
  std::error_code ec;
  for (stdfs::directory_iterator it(logs, ec), end; !ec && it != end; it.increment(ec)) {
    std::istringstream lines(orvi_test::read_file(it->path()));
    std::smatch m;
    for (std::string line; std::getline(lines, line);)
      if ((line.find("读完了上次留下的记录") != std::string::npos || line.find("这次启动只读了一部分") != std::string::npos) &&
          std::regex_search(line, m, counts))
        out = std::pair{std::stoul(m[1]), std::stoul(m[2])};
  }
  return out;
}

}  // namespace

// 200,000 planted records: the bridge answers at once, the start's pass through the ledger reads
// its bounded share of them (each refused and removed, the rest left for the next start) with
// little memory, and nothing they name is touched. Then 20,000 records of a kind of work, each
// naming a path of nearly a path's length: the pass keeps its bounded share of them.
TEST(OwnWorkBridge, ALedgerOfManyPlantedRecordsCostsTheStartLittle) {
  using launcher_core::fs::OwnWork;
  long without = 0;
  {
    orvi_test::RunningLauncher plain(measured_peak());
    ASSERT_EQ(plain.invoke("app_info", "{}").first, 200);
    ASSERT_EQ(plain.invoke("instances_list", "{}").first, 200);
    without = peak_kib(plain.pid());
  }
  ASSERT_GT(without, 0);
  constexpr size_t kPlanted = 200'000;
  orvi_test::TempDir outside;
  orvi_test::write_file(outside / "keep.txt", "mine");
  orvi_test::RunningLauncher launcher(measured_peak(), [&](const stdfs::path& data) {
    const stdfs::path records = data / "own-work";
    stdfs::create_directories(records);
    const std::string long_one = "/" + std::string(4000, 'x');
    for (size_t i = 0; i < kPlanted; ++i) {
      std::ofstream out(records / record_name(i), std::ios::binary);
      out << (i % 2 == 0 ? (outside / "keep.txt").string() : long_one);
    }
  });
  const stdfs::path records = launcher.data_dir() / "own-work";
  const stdfs::path logs = launcher.data_dir() / "logs";
  ASSERT_EQ(launcher.invoke("app_info", "{}").first, 200);
  // The pass goes on in the background; the bridge answers meanwhile. The limit is there for a
  // hang only: on a loaded disk the 200,000 names take minutes.
  ASSERT_TRUE(orvi_test::comes_within([&] { return pass_counts(logs).has_value(); }, 600s));
  EXPECT_EQ(pass_counts(logs)->first, OwnWork::kReadRecords);
  EXPECT_EQ(entries_in(records), kPlanted - OwnWork::kReadRecords);
  ASSERT_EQ(launcher.invoke("instances_list", "{}").first, 200);
  long with = peak_kib(launcher.pid());
  EXPECT_LT(with - without, 100 * 1024) << "peak " << with << " KiB against " << without << " KiB";
  EXPECT_EQ(orvi_test::read_file(outside / "keep.txt"), "mine");

  // Records the pass keeps for their kind's taker (a staged output's, missing): at most its bound.
  launcher.send_term();
  ASSERT_TRUE(launcher.wait_stopped());
  stdfs::remove_all(records);
  stdfs::remove_all(logs);
  stdfs::create_directories(records);
  std::string deep = (launcher.data_dir() / "minecraft/libraries").string();
  while (deep.size() < 3800) deep += "/" + std::string(180, 'y');
  deep += "/.x.jar." + kHex + ".tmp.jar";
  constexpr size_t kKinds = 20'000;
  for (size_t i = 0; i < kKinds; ++i) std::ofstream(records / record_name(i), std::ios::binary) << deep;
  launcher.start_again(measured_peak());
  ASSERT_TRUE(orvi_test::comes_within([&] { return pass_counts(logs).has_value(); }, 600s));
  EXPECT_EQ(pass_counts(logs)->second, OwnWork::kKeptRecords);
  EXPECT_EQ(pass_counts(logs)->first, OwnWork::kKeptRecords);
  ASSERT_EQ(launcher.invoke("instances_list", "{}").first, 200);
  with = peak_kib(launcher.pid());
  EXPECT_LT(with - without, 100 * 1024) << "peak " << with << " KiB against " << without << " KiB";
}
