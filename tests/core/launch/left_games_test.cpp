// The notes of games left running: a noted process counts as that game only while the same process
// (same start time, its per-launch folder on its command line) runs; the watch sees its end and
// can be woken; the notes' file round-trips and goes when empty.
#include "core/launch/left_games.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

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

// A process whose command line holds `marker`.
proc::Child start_holding(const std::string& marker) {
  proc::Command c;
  c.program = "/bin/sh";
  c.args = {"-c", "sleep 600; :", marker};
  c.stdin_mode = proc::Stdio::Null;
  auto child = proc::spawn(c);
  EXPECT_TRUE(child.ok());
  return std::move(child).value();
}

}  // namespace

TEST(LeftGames, ANotedGameIsThatProcessOnlyWhileItRuns) {
  const std::string folder = "/tmp/orvi-game-abc123";
  proc::Child child = start_holding(folder);
  auto note = note_left_game("pack", "rec", child.pid(), "/g", folder, 5, GameState::of(GameKind::InWorld));
  ASSERT_TRUE(note);
  EXPECT_TRUE(still_running(*note));

  LeftGame reused = *note;  // the same id, another start: a different process
  reused.start_ticks += 1;
  EXPECT_FALSE(still_running(reused));
  LeftGame other_folder = *note;  // a process that does not run this launch's class
  other_folder.folder = "/tmp/orvi-game-zzzzzz";
  EXPECT_FALSE(still_running(other_folder));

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
}

TEST(LeftGames, TheNotesFileRoundTripsAndGoesWhenEmpty) {
  orvi_test::TempDir dir;
  const auto path = launcher_core::launch::left_games_path(dir.path());
  EXPECT_TRUE(launcher_core::launch::read_left_games(path).empty());
  LeftGame game{"pack", "1700000000000-abcdef", 42, 123456, "/g/instances/pack", "/tmp/orvi-game-abc123", 1.5,
                GameState::of(GameKind::MainMenu)};
  ASSERT_TRUE(launcher_core::launch::write_left_games(path, {game}));
  EXPECT_EQ(launcher_core::launch::read_left_games(path), std::vector<LeftGame>{game});
  ASSERT_TRUE(launcher_core::launch::write_left_games(path, {}));
  EXPECT_FALSE(std::filesystem::exists(path));
  // A damaged file is no notes.
  orvi_test::write_file(path, "{not json");
  EXPECT_TRUE(launcher_core::launch::read_left_games(path).empty());
}
