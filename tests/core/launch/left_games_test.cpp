// The notes of games left running: a noted process counts as that game only while the same process
// (same start time, the launch's own command line with its own per-launch folder) runs; only the
// launcher's own per-launch folders count as such, in a temporary folder the system could have
// given; the watch sees its end and can be woken; the notes' file round-trips and goes when empty.
#include "core/launch/left_games.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <thread>

#include "core/launch/pipe.h"
#include "platform/private_folder.h"
#include "platform/process.h"
#include "platform/process_watch.h"
#include "support/temp_dir.h"

namespace {

namespace proc = launcher_platform::process;
using launcher_core::launch::LeftGame;
using launcher_core::launch::note_left_game;
using launcher_core::launch::still_running;
using launcher_core::launch::session::GameKind;
using launcher_core::launch::session::GameState;

// A process whose command line is a launch's: the bootstrap's folder first on its class path, the
// bootstrap's class last.
proc::Child start_holding(const std::string& folder) {
  proc::Command c;
  c.program = "/bin/sh";
  c.args = {"-c", "sleep 600; :", "-cp", folder + ":.", std::string(launcher_core::launch::kBootstrapMainClass)};
  c.stdin_mode = proc::Stdio::Null;
  auto child = proc::spawn(c);
  EXPECT_TRUE(child.ok());
  // Its command line is the launch's once the exec is done (until then it is this test's).
  const std::string cmdline = "/proc/" + std::to_string(child.value().pid()) + "/cmdline";
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(120);
  while (orvi_test::read_file(cmdline).find(launcher_core::launch::kBootstrapMainClass) == std::string::npos &&
         std::chrono::steady_clock::now() < until)
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  return std::move(child).value();
}

// A per-launch folder as the launch makes it.
std::string own_folder() {
  auto made = launcher_platform::private_folder::make_private_temp_folder("orvi-game-");
  EXPECT_TRUE(made.ok());
  return made.ok() ? std::filesystem::canonical(*made).string() : std::string();
}

}  // namespace

TEST(LeftGames, ANotedGameIsThatProcessOnlyWhileItRuns) {
  const std::string folder = own_folder();
  proc::Child child = start_holding(folder);
  auto note = note_left_game("pack", "rec", child.pid(), "/g", folder, 5, GameState::of(GameKind::InWorld));
  ASSERT_TRUE(note);
  EXPECT_TRUE(still_running(*note));

  LeftGame reused = *note;  // the same id, another start: a different process
  reused.start_ticks += 1;
  EXPECT_FALSE(still_running(reused));
  LeftGame other_folder = *note;  // a process that does not run this launch's class
  other_folder.folder = own_folder();
  EXPECT_FALSE(still_running(other_folder));
  LeftGame no_folder = *note;  // a planted note without its folder is no game
  no_folder.folder = "";
  EXPECT_FALSE(still_running(no_folder));

  proc::ProcessEndWatch watch(child.pid(), note->start_ticks);
  std::thread waker([&] { watch.wake(); });
  EXPECT_FALSE(watch.wait());  // woken, the process still runs
  waker.join();

  proc::ProcessEndWatch end(child.pid(), note->start_ticks);
  ASSERT_TRUE(proc::kill_process_tree(child.pid()));
  (void)child.wait();
  EXPECT_TRUE(end.wait());
  EXPECT_FALSE(still_running(*note));
  EXPECT_FALSE(note_left_game("pack", "rec", child.pid(), "/g", folder, 5, GameState::of(GameKind::InWorld)));
  std::filesystem::remove_all(folder);
  std::filesystem::remove_all(other_folder.folder);
}

// A game made under a temporary folder this start does not trust (one open to others) still runs
// while its process is the noted one; only its folder is not the launcher's to remove.
TEST(LeftGames, AGameUnderAnUntrustedTemporaryFolderStillRunsThoughItsFolderStays) {
  namespace stdfs = std::filesystem;
  orvi_test::TempDir dir;
  const stdfs::path open_temp = stdfs::canonical(dir.path()) / "open";
  const stdfs::path folder = open_temp / "orvi-game-open01";
  stdfs::create_directories(folder);
  ASSERT_EQ(::chmod(open_temp.c_str(), 0755), 0);
  proc::Child child = start_holding(folder.string());
  auto note = note_left_game("pack", "rec", child.pid(), "/g", folder.string(), 5, GameState::of(GameKind::InWorld));
  ASSERT_TRUE(note);
  note->temp_dir = open_temp.string();
  EXPECT_TRUE(still_running(*note));
  EXPECT_FALSE(launcher_core::launch::own_launch_folder(folder, note->temp_dir));
  ASSERT_TRUE(child.kill().ok());
  (void)child.wait();
  EXPECT_FALSE(still_running(*note));
}

// Only the launch's own command line counts: any word of it, or another program's, is not enough.
TEST(LeftGames, OnlyTheLaunchsOwnCommandLineIsAGame) {
  const std::string f = "/tmp/orvi-game-abc123";
  const std::string boot(launcher_core::launch::kBootstrapMainClass);
  struct Case {
    std::vector<std::string> args;
    bool game;
  };
  const Case cases[] = {
      {{"java", "-Xmx2G", "-cp", f + ":/lib/a.jar", boot}, true},
      {{"java", "-cp", f, boot}, true},
      {{"java", "--class-path=" + f + ":.", boot}, true},
      {{"java", "-cp", "/lib/a.jar:" + f, boot}, false},       // not first on the class path
      {{"java", "-cp", f + "x:.", boot}, false},               // another folder of a longer name
      {{"java", "-cp", f + ":.", "net.other.Main"}, false},    // another main class
      {{"python3", "-c", "time", f, boot + "x"}, false},
      {{"java", "-cp", boot}, false},                          // the class path is the last word
      {{"sh", "-c", "sleep 1", f, boot}, false},               // the folder, but not as class path
  };
  for (const auto& c : cases)
    EXPECT_EQ(launcher_core::launch::is_launch_command_line(c.args, f), c.game) << testing::PrintToString(c.args);
}

// Only the launcher's own per-launch folders may be removed on a note's word.
TEST(LeftGames, OnlyTheLaunchersOwnFoldersAreItsLaunchFolders) {
  namespace stdfs = std::filesystem;
  orvi_test::TempDir dir;
  const stdfs::path own = own_folder();
  EXPECT_EQ(launcher_core::launch::own_launch_folder(own), own);
  const stdfs::path temp = own.parent_path();
  const stdfs::path outside = dir.path() / "orvi-game-keep01";
  stdfs::create_directories(outside);
  const stdfs::path link = temp / ("orvi-game-" + own.filename().string().substr(10, 3) + "lnk");
  std::error_code ec;
  stdfs::create_directory_symlink(outside, link, ec);
  ASSERT_FALSE(ec) << ec.message();
  const stdfs::path dotted = temp / "sub" / ".." / own.filename();
  for (const stdfs::path& p : {outside, link, dotted, stdfs::path("orvi-game-abc123"), temp / "orvi-game-toolong7",
                               temp / "orvi-game-ab.123"})
    EXPECT_FALSE(launcher_core::launch::own_launch_folder(p)) << p;
  stdfs::remove(link);
  stdfs::remove_all(own);
}

// The notes name the folder a game was made in: only one the system could have given this user as
// its temporary folder counts, so a planted note cannot point at a folder of the player's that
// happens to hold a folder of that name.
TEST(LeftGames, ANotedTemporaryFolderCountsOnlyWhenTheSystemCouldHaveGivenIt) {
  namespace stdfs = std::filesystem;
  orvi_test::TempDir dir;
  struct Case {
    const char* what;
    ::mode_t mode;
    bool other_owner;
    bool counts;
  };
  const Case cases[] = {
      {"a folder of this user's that others may read", 0755, false, false},
      {"a folder of this user's that its group may enter", 0710, false, false},
      {"this user's own, closed to others", 0700, false, true},
      {"a sticky folder, as the shared temporary folder", 01777, false, true},
      {"another user's, closed to others", 0700, true, false},
  };
  int n = 0;
  for (const auto& c : cases) {
    if (c.other_owner && ::geteuid() != 0) continue;  // giving a folder away needs root
    const stdfs::path temp = dir / std::to_string(n);
    const stdfs::path game = temp / ("orvi-game-abc12" + std::to_string(n++));
    stdfs::create_directories(game);
    ASSERT_EQ(::chmod(temp.c_str(), c.mode), 0);
    if (c.other_owner) {
      ASSERT_EQ(::chown(temp.c_str(), 65534, 65534), 0);
    }
    EXPECT_EQ(launcher_core::launch::own_launch_folder(game, temp.string()).has_value(), c.counts) << c.what;
    (void)::chmod(temp.c_str(), 0700);
  }
}

TEST(LeftGames, TheNotesFileRoundTripsAndGoesWhenEmpty) {
  orvi_test::TempDir dir;
  const auto path = launcher_core::launch::left_games_path(dir.path());
  EXPECT_TRUE(launcher_core::launch::read_left_games(path).empty());
  LeftGame game{.instance_id = "pack",
                .record_id = "1700000000000-abcdef",
                .pid = 42,
                .start_ticks = 123456,
                .game_dir = "/g/instances/pack",
                .folder = "/tmp/orvi-game-abc123",
                .started_at = 1.5,
                .state = GameState::of(GameKind::MainMenu),
                .temp_dir = std::nullopt};
  ASSERT_TRUE(launcher_core::launch::write_left_games(path, {game}));
  EXPECT_EQ(launcher_core::launch::read_left_games(path), std::vector<LeftGame>{game});
  ASSERT_TRUE(launcher_core::launch::write_left_games(path, {}));
  EXPECT_FALSE(std::filesystem::exists(path));
  // A damaged file is no notes.
  orvi_test::write_file(path, "{not json");
  EXPECT_TRUE(launcher_core::launch::read_left_games(path).empty());
}
