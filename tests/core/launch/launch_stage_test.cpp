// The launch stage with a real JVM: the bootstrap class gets the main class and arguments over
// standard input (none on the command line), the game's output becomes log lines and states, and
// the final state follows the exit code, a crash report or a stop.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>

#include <fstream>
#include <mutex>
#include <thread>

#include "core/launch/pipe.h"
#include "core/launch/running.h"
#include "platform/process.h"
#include "support/fake_game.h"
#include "support/temp_dir.h"

using namespace launcher_core::launch;
using session::GameKind;
using session::GameState;
namespace stdfs = std::filesystem;

namespace {

// A distinctive text, so that finding it in the command line or the log lines can only mean that
// the token got there.
constexpr const char* kToken = "ORVI-SECRET-ACCESS-1";

struct StageRun {
  std::vector<SessionEvent> events;
  std::string cmdline;  // /proc/<pid>/cmdline as the game started
  // Holds an error until launch() stores the outcome of the stage.
  launcher_core::Result<GameState, LaunchError> result = launcher_core::err(LaunchError{});
  std::vector<std::string> states() const {
    std::vector<std::string> out;
    for (const auto& e : events) {
      if (e.kind == SessionEvent::Kind::State) out.push_back(launcher_core::json::to_json(e.state));
    }
    return out;
  }
  std::string lines() const {
    std::string out;
    for (const auto& e : events) {
      if (e.kind == SessionEvent::Kind::Line) out += e.line.message + "\n";
    }
    return out;
  }
};

// The arguments include a space, non-ASCII text and an empty string, which show whether the frame
// keeps argument borders. A JVM that sees JAVA_TOOL_OPTIONS announces it in its output, so the
// variable set here reveals whether it got through to the game. The authorization lasts two
// minutes on the steady clock, enough for one launch.
PreparedLaunch prepared(const orvi_test::FakeGame& game, const stdfs::path& dir, const std::string& mode) {
  PreparedLaunch p;
  p.java = game.java;
  p.jvm_args = {"-Xmx64m", "-cp", game.classes.string()};
  p.main_class = "net.minecraft.client.main.Main";
  p.game_args = {"--accessToken", kToken, "--username", "玩家 One", "", "--out", (dir / "args.txt").string(),
                 "--mode", mode};
  p.env = {{"JAVA_TOOL_OPTIONS", "-Dinjected=1"}};
  p.game_dir = dir;
  p.authorization.access_token = kToken;
  p.authorization.valid_until = std::chrono::steady_clock::now() + std::chrono::minutes(2);
  return p;
}

StageRun launch(const PreparedLaunch& p, const launcher_core::jobs::CancelToken& stop, bool stop_when_waiting = false) {
  StageRun run;
  std::mutex mu;
  run.result = run_launch_stage(p, stop, launcher_core::system_clock(), ':', [&](const SessionEvent& e) {
    // The lock keeps the event list whole should events be reported from more than one thread.
    std::lock_guard lock(mu);
    if (e.kind == SessionEvent::Kind::Started) {
      // Read again while the Java launcher is between two execs (the file reads empty then).
      for (int i = 0; i < 10000 && run.cmdline.empty(); ++i) {
        // The file is opened afresh on each pass. Its arguments are separated by NUL bytes, hence
        // the binary read; a search for one argument's text still works.
        std::ifstream in("/proc/" + std::to_string(e.pid) + "/cmdline", std::ios::binary);
        run.cmdline.assign(std::istreambuf_iterator<char>(in), {});
        if (run.cmdline.empty()) std::this_thread::yield();
      }
    }
    // Stopping on the game's own "waiting" line makes sure that the stop meets a running game and
    // not one still starting.
    if (stop_when_waiting && e.kind == SessionEvent::Kind::Line && e.line.message == "waiting") stop.cancel();
    run.events.push_back(e);
  });
  return run;
}

}  // namespace

TEST(LaunchStage, ArgumentsTravelOverThePipeAndTheGameIsFollowedToItsExit) {
  const auto& game = orvi_test::fake_game();
  if (!game) GTEST_SKIP() << "no JDK";
  orvi_test::TempDir dir;
  launcher_core::jobs::CancelToken stop;
  const auto p = prepared(*game, dir.path(), "exit");
  StageRun run = launch(p, stop);
  ASSERT_TRUE(run.result) << run.result.error().debug_string();
  EXPECT_EQ(*run.result, GameState::exited(0));

  // Every argument arrived, in order, the empty one too; nothing on the command line.
  std::string received = orvi_test::read_file(dir / "args.txt");
  // One line per argument, so the empty argument must show up as a blank line. The file goes on
  // with other facts, which is why its beginning alone is compared.
  std::string expected;
  for (const auto& a : p.game_args) expected += a + "\n";
  EXPECT_EQ(received.substr(0, expected.size()), expected);
  EXPECT_NE(received.find("classpath=" + game->classes.string() + "\n"), std::string::npos) << received;
  // The game itself reads end of file (-1) from standard input: the frame has been used up and no
  // byte of it is left over.
  EXPECT_NE(received.find("stdin=-1"), std::string::npos);
  // Needed for the checks below: in an empty string nothing is found, and they would pass without
  // having seen a command line.
  ASSERT_FALSE(run.cmdline.empty());
  EXPECT_EQ(run.cmdline.find(kToken), std::string::npos);
  EXPECT_EQ(run.cmdline.find("--username"), std::string::npos);
  EXPECT_EQ(run.cmdline.find("net.minecraft.client.main.Main"), std::string::npos);
  EXPECT_NE(run.cmdline.find("com.devaduzezavo.bootstrap.SessionPipe"), std::string::npos);
  EXPECT_EQ(run.lines().find("Picked up JAVA_TOOL_OPTIONS"), std::string::npos) << run.lines();

  EXPECT_EQ(run.states(), (std::vector<std::string>{R"({"kind":"starting"})", R"({"kind":"loading"})",
                                                    R"({"kind":"mainMenu"})", R"({"kind":"inWorld"})",
                                                    R"({"kind":"exited","code":0})"}));
  EXPECT_EQ(run.lines().find(kToken), std::string::npos);
  // The line the game printed with the token is kept, with the token alone replaced. Checking for
  // its absence would also pass if the line had been lost.
  EXPECT_NE(run.lines().find("token <redacted> leaked"), std::string::npos) << run.lines();
  EXPECT_NE(run.lines().find("a line on the error stream"), std::string::npos);
}

TEST(LaunchStage, CrashAndStopEndTheirOwnWay) {
  const auto& game = orvi_test::fake_game();
  if (!game) GTEST_SKIP() << "no JDK";
  orvi_test::TempDir dir;
  {
    launcher_core::jobs::CancelToken stop;
    StageRun run = launch(prepared(*game, dir.path(), "crash"), stop);
    ASSERT_TRUE(run.result);
    // The state carries both the exit code and the path of the report the game named.
    EXPECT_EQ(*run.result, GameState::crashed(3, "/game/crash-reports/crash-1.txt"));
  }
  {
    launcher_core::jobs::CancelToken stop;
    StageRun run = launch(prepared(*game, dir.path(), "wait"), stop, true);
    ASSERT_TRUE(run.result);
    // A stopped game ends with a code other than 0 and still counts as exited, not as crashed.
    EXPECT_EQ(run.result->kind, GameKind::Exited);
    EXPECT_NE(run.result->code, 0);
  }
  {
    // An authorisation used once is spent; a changed generation is a revoked one.
    launcher_core::jobs::CancelToken stop;
    auto p = prepared(*game, dir.path(), "exit");
    // The flag is reached through a pointer in the authorization. Setting it makes the stage
    // refuse with Expired, although valid_until is still two minutes away.
    p.authorization.used->store(true);
    auto spent = run_launch_stage(p, stop, launcher_core::system_clock(), ':', [](const SessionEvent&) {});
    ASSERT_FALSE(spent);
    EXPECT_EQ(*spent.error().get<AuthorizationFailure>(), AuthorizationFailure::Expired);
    auto q = prepared(*game, dir.path(), "exit");
    // The authorization was given under generation 1 and the account now stands at 2; the mismatch
    // is reported as Revoked and not as Expired.
    q.authorization.generation = 1;
    q.authorization.account_generation = std::make_shared<launcher_core::auth::AccountGeneration>(2);
    auto revoked = run_launch_stage(q, stop, launcher_core::system_clock(), ':', [](const SessionEvent&) {});
    ASSERT_FALSE(revoked);
    EXPECT_EQ(*revoked.error().get<AuthorizationFailure>(), AuthorizationFailure::Revoked);
  }
}

// The launcher ending while the game plays: following stops at once, the game (and what it
// started) goes on unharmed, and its launch folder stays for it.
TEST(LaunchStage, LeavingLetsTheGameGoOnAlone) {
  const auto& game = orvi_test::fake_game();
  if (!game) GTEST_SKIP() << "no JDK";
  orvi_test::TempDir dir;
  // Two separate tokens: stop would end the game, while leave ends just the following of it.
  launcher_core::jobs::CancelToken stop, leave;
  const auto p = prepared(*game, dir.path(), "wait");
  auto started = start_launch_stage(p, stop, launcher_core::system_clock(), ':', [](const SessionEvent&) {});
  ASSERT_TRUE(started && started->game);
  // The id and the folder are copied now because the handle that holds them is destroyed before
  // they are checked.
  const int pid = started->game->child.pid();
  const stdfs::path folder = started->game->folder.path();
  auto left = follow_launch_stage(*started->game, stop, kToken, [&](const SessionEvent& e) {
    if (e.kind == SessionEvent::Kind::Line && e.line.message == "waiting") leave.cancel();
  }, leave);
  ASSERT_TRUE(left) << left.error().debug_string();
  // The result is the state the game was in when following stopped, not a final one.
  EXPECT_EQ(left->kind, GameKind::InWorld);
  started->game.reset();  // the handle goes: the game must not go with it
  // Signal 0 delivers nothing and just tests whether the process id can be signalled.
  EXPECT_EQ(::kill(pid, 0), 0) << "the game ended with the launcher's leaving";
  EXPECT_TRUE(stdfs::exists(folder));
  ::kill(-pid, SIGKILL);
  // The negative id above signals the whole process group, so whatever the game started goes too.
  // The game is a child of this test and its handle is gone, so it is reaped here by hand.
  int status = 0;
  ::waitpid(pid, &status, 0);
  std::error_code ec;
  // The launch left this folder for the running game, so the test has to remove it.
  stdfs::remove_all(folder, ec);
}

TEST(LaunchStage, BootstrapRefusesAFrameWithTrailingBytes) {
  const auto& game = orvi_test::fake_game();
  if (!game) GTEST_SKIP() << "no JDK";
  auto folder = write_bootstrap_folder();
  ASSERT_TRUE(folder);
  // The folder holds classes that a JVM is about to load, so its permissions must be exactly 0700.
  EXPECT_EQ(stdfs::status(folder->path()).permissions() & stdfs::perms::all, stdfs::perms::owner_all);
  launcher_platform::process::Command c;
  c.program = game->java.string();
  // The bootstrap's folder comes first on the class path, and its class is the main class; the
  // game's class is named inside the frame.
  c.args = {"-cp", folder->path().string() + ":" + game->classes.string(), std::string(kBootstrapMainClass)};
  auto frame = build_launch_frame("net.minecraft.client.main.Main", {});
  // The same command first succeeds with the exact frame, so the failure further down can come
  // from nothing but the one added byte.
  auto ok = launcher_platform::process::run(c, *frame);
  ASSERT_TRUE(ok);
  EXPECT_EQ(ok->status.code, 0) << ok->err;
  auto bad = launcher_platform::process::run(c, *frame + "x");
  ASSERT_TRUE(bad);
  EXPECT_NE(bad->status.code, 0);
  EXPECT_NE(bad->err.find("Orvi could not read the prepared game arguments."), std::string::npos) << bad->err;
  // The path is copied before remove() is called on the object that supplies it.
  const auto path = folder->path();
  folder->remove();
  EXPECT_FALSE(stdfs::exists(path));
}
