// The game sessions end to end, in the real program with its test seams: the stand-in game is a
// version served by a loopback fake under the official host names (its files are installed by
// the launch), the player signs in through the loopback fakes of the sign-in chain (the fake
// browser on PATH), and the test drives `launch_start` and `launch_stop` over the browser bridge
// and reads the event stream like the page does. One launcher and one set of fakes serve three
// runs of the real JVM, right after the sign-in: one waiting until stopped, one exiting, one
// crashing. The first plays on the sign-in's own session; each later one verifies online once.
// The launch record commands then answer for those runs.
#include <gtest/gtest.h>
#include "orvi_test_paths.h"

#include <poll.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <map>
#include <sstream>
#include <thread>
#include <nlohmann/json.hpp>

#include "fakes/signin_services.h"
#include "fakes/http_server.h"
#include "fakes/test_ca.h"
#include "support/fake_game.h"
#include "support/fake_game_version.h"
#include "support/instance_record.h"
#include "support/play_env.h"
#include "support/running_launcher.h"
#include "support/version_fixtures.h"
#include "support/zip_files.h"

namespace {

namespace stdfs = std::filesystem;
using nlohmann::json;
using orvi_test::EventStream;
using namespace std::chrono_literals;

using Events = std::vector<EventStream::Event>;

using orvi_test::call;

// The session states pushed after event `from`, repeats of the same kind folded.
std::vector<std::string> state_kinds(const Events& events, size_t from) {
  std::vector<std::string> out;
  for (size_t i = from; i < events.size(); ++i) {
    if (events[i].name != "session-updated") continue;
    std::string kind = json::parse(events[i].data)["state"]["kind"];
    if (out.empty() || out.back() != kind) out.push_back(std::move(kind));
  }
  return out;
}

// The last pushed session once its game ended (after event `from`).
std::optional<json> ended_session(const Events& events, size_t from) {
  for (size_t i = events.size(); i > from; --i) {
    if (events[i - 1].name != "session-updated") continue;
    json s = json::parse(events[i - 1].data);
    if (s["state"]["kind"] == "exited" || s["state"]["kind"] == "crashed") return s;
    return std::nullopt;
  }
  return std::nullopt;
}

bool has_record_saved(const Events& events, size_t from) {
  for (size_t i = from; i < events.size(); ++i)
    if (events[i].name == "launch-record-saved") return true;
  return false;
}

std::string log_messages(const Events& events, size_t from) {
  std::string out;
  for (size_t i = from; i < events.size(); ++i) {
    if (events[i].name != "game-log-batch") continue;
    const json batch = json::parse(events[i].data);
    for (const auto& line : batch["lines"]) out += line["message"].get<std::string>() + "\n";
  }
  return out;
}

// A handle that becomes readable when the process ends (it need not be our child).
struct ProcessWatch {
  int fd = -1;
  explicit ProcessWatch(int pid) : fd(static_cast<int>(::syscall(SYS_pidfd_open, pid, 0))) {}
  ~ProcessWatch() {
    if (fd >= 0) ::close(fd);
  }
  bool ended_within(std::chrono::milliseconds timeout) const {
    pollfd p{fd, POLLIN, 0};
    return fd >= 0 && ::poll(&p, 1, static_cast<int>(timeout.count())) == 1;
  }
};

// "key=value" lines and the plain lines (the arguments) of the stand-in's report.
std::map<std::string, std::string> report_values(const std::string& text) {
  std::map<std::string, std::string> out;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) {
    const size_t eq = line.find('=');
    if (eq != std::string::npos && !line.starts_with("-")) out[line.substr(0, eq)] = line.substr(eq + 1);
  }
  return out;
}

std::string argument_after(const std::string& report, const std::string& flag) {
  std::istringstream in(report);
  for (std::string line; std::getline(in, line);) {
    if (line == flag && std::getline(in, line)) return line;
  }
  return {};
}

}  // namespace

TEST(SessionsBridge, SignInLaunchStopExitCrashAndTheRecords) {
  ORVI_SKIP_WITHOUT_TEST_SEAMS();
  if (!orvi_test::fake_game()) GTEST_SKIP() << "no JDK";
  const auto fakes = orvi_test::start_play_fakes();
  ASSERT_TRUE(fakes);
  const std::string id = "pack";
  stdfs::path game_dir;
  orvi_test::RunningLauncher launcher(fakes->env, [&](const stdfs::path& data) {
    game_dir = data / "minecraft/instances" / id;
    orvi_test::write_instance_record(game_dir, orvi_test::kFakeGameId);
    orvi_test::write_file(game_dir / "fake-game-mode.txt", "wait");
    orvi_test::write_file(game_dir / "fake-game-stray", "");
    orvi_test::write_zip(game_dir / "mods/sodium.jar",
                         {{"fabric.mod.json", R"({"id":"sodium","name":"Sodium","version":"0.5.8"})"}});
    orvi_test::write_file(game_dir / "mods/Zoomer.jar.disabled", "not a zip");
  });
  EventStream stream(launcher);
  const json instance = {{"instanceId", id}};

  auto accounts = call(launcher, "accounts_microsoft_login", json::object());
  ASSERT_EQ(accounts["accounts"].size(), 1u) << accounts.dump() << "\nbrowser: "
                                             << (stdfs::exists(fakes->bin / "browser.log") ? orvi_test::read_file(fakes->bin / "browser.log") : "");
  EXPECT_EQ(accounts["accounts"][0]["name"], "OrviPlayer");
  // An online check is one refresh-token grant and one ownership check at the fakes.
  auto online_checks = [&] {
    return std::pair{fakes->signin.token_requests(), fakes->signin.server().count("/entitlements/mcstore")};
  };
  auto checks = online_checks();
  auto expect_online_checks = [&](size_t n) {
    const auto now = online_checks();
    EXPECT_EQ(now.first - checks.first, n) << "token requests";
    EXPECT_EQ(now.second - checks.second, n) << "ownership checks";
    checks = now;
  };

  // A run that waits: its arguments came over the pipe, a second start is refused, and the stop
  // ends the game and its child. Its output holds an unclosed log4j opening tag before the world
  // is entered: the lines after it still come, live and in the record, and the world is reached.
  // The launch installs the version: its job shows the byte figures of the game files.
  {
    SCOPED_TRACE("waiting run, stopped");
    const size_t from = stream.events().size();
    EXPECT_TRUE(call(launcher, "launch_start", instance).is_null());
    ASSERT_TRUE(stream.wait_until([&](const Events& e) { return log_messages(e, from).find("waiting\n") != std::string::npos; }, 120s))
        << state_kinds(stream.events(), from).size() << " states; last session: "
        << ended_session(stream.events(), from).value_or(json()).dump();
    const std::string report = orvi_test::read_file(game_dir / "fake-game-out.txt");
    const auto values = report_values(report);
    const int pid = std::stoi(values.at("pid"));
    const int child = std::stoi(values.at("child"));
    EXPECT_EQ(argument_after(report, "--username"), "OrviPlayer");
    EXPECT_EQ(argument_after(report, "--uuid"), fakes->signin.profile_id());
    EXPECT_EQ(argument_after(report, "--version"), orvi_test::kFakeGameId);
    const std::string token = argument_after(report, "--accessToken");
    EXPECT_TRUE(token.starts_with("ORVI-SECRET")) << report;
    EXPECT_EQ(values.at("stdin"), "-1");  // the pipe was closed after the arguments
    // While the game runs its record names the Java, the memory and the mods it started with.
    std::optional<json> running;
    for (const auto& e : stdfs::directory_iterator(game_dir / "Orvi/launches")) {
      if (e.path().extension() == ".json") running = json::parse(orvi_test::read_file(e.path()));
    }
    ASSERT_TRUE(running);
    EXPECT_EQ((*running)["outcome"], "running");
    EXPECT_TRUE((*running)["javaPath"].is_string()) << running->dump();
    EXPECT_TRUE((*running)["javaVersion"].is_string()) << running->dump();
    EXPECT_GE((*running)["memoryMb"].get<uint32_t>(), 256u);
    EXPECT_EQ((*running)["mods"],
              json::parse(R"([{"title":"Sodium","version":"0.5.8","fileName":"sodium.jar","enabled":true,"source":"file"},
                              {"title":"Zoomer","version":null,"fileName":"Zoomer.jar","enabled":false,"source":null}])"));
    EXPECT_TRUE((*running)["quickPlay"].is_null());
    EXPECT_EQ((*running)["reachedWorld"], true) << "saved as soon as the world was entered";
    const std::string live = log_messages(stream.events(), from);
    EXPECT_NE(live.find("logged in with entity id 7"), std::string::npos) << live;
    const auto kinds = state_kinds(stream.events(), from);
    EXPECT_NE(std::find(kinds.begin(), kinds.end(), "inWorld"), kinds.end());
    double most_done = 0, most_total = 0;
    const Events so_far = stream.events();
    for (size_t i = from; i < so_far.size(); ++i) {
      const auto& e = so_far[i];
      if (e.name != "job-updated") continue;
      const json job = json::parse(e.data);
      if (!job["key"].get<std::string>().starts_with("launch:") || !job["progress"]["total"].is_number()) continue;
      most_done = std::max(most_done, job["progress"]["done"].get<double>());
      most_total = std::max(most_total, job["progress"]["total"].get<double>());
    }
    EXPECT_GT(most_total, 0) << "no figures in the launch job";
    EXPECT_GT(most_done, 0);
    std::string cmdline = orvi_test::read_file("/proc/" + std::to_string(pid) + "/cmdline");
    EXPECT_NE(cmdline.find("SessionPipe"), std::string::npos) << cmdline;
    for (const auto& arg : {token, std::string("--accessToken"), std::string("OrviPlayer"), std::string("--username")}) {
      EXPECT_EQ(cmdline.find(arg), std::string::npos) << arg << " on the command line";
    }
    const ProcessWatch game(pid), game_child(child);
    ASSERT_GE(game.fd, 0);
    ASSERT_GE(game_child.fd, 0);
    EXPECT_FALSE(game_child.ended_within(0ms));
    auto again = call(launcher, "launch_start", instance, 400);
    EXPECT_EQ(again["code"], "launch.already_running") << again.dump();

    EXPECT_EQ(call(launcher, "launch_stop", instance), true);
    ASSERT_TRUE(stream.wait_until([&](const Events& e) { return ended_session(e, from) && has_record_saved(e, from); }, 30s));
    EXPECT_EQ(ended_session(stream.events(), from).value()["state"]["kind"], "exited");
    for (const auto& e : stdfs::directory_iterator(game_dir / "Orvi/launches")) {
      if (e.path().extension() != ".log") continue;
      const std::string kept = orvi_test::read_file(e.path());
      EXPECT_NE(kept.find("logged in with entity id 7"), std::string::npos) << kept;
      EXPECT_NE(kept.find("waiting"), std::string::npos) << kept;
    }
    EXPECT_TRUE(game.ended_within(10s));
    EXPECT_TRUE(game_child.ended_within(10s));
    EXPECT_EQ(call(launcher, "launch_stop", instance), false);
    expect_online_checks(0);  // the sign-in's session, used once
    // The session ends before the launch's last work; the next Play waits for that work.
    ASSERT_TRUE(orvi_test::wait_for_launches_done(launcher, 1));
  }

  // A run that exits: the states in order, the lines in batches, the token never in an event.
  // Its post-exit hook fails, and the launcher's log says so.
  {
    SCOPED_TRACE("exiting run");
    orvi_test::write_file(game_dir / "fake-game-mode.txt", "exit");
    json settings = call(launcher, "settings_get", json::object());
    settings["game"]["hooks"]["postExit"] = "echo ran > \"$ORVI_GAME_DIR/hook-ran.txt\"; exit 3";
    call(launcher, "settings_set", {{"settings", settings}});
    const size_t from = stream.events().size();
    EXPECT_TRUE(call(launcher, "launch_start", instance).is_null());
    ASSERT_TRUE(stream.wait_until([&](const Events& e) { return ended_session(e, from) && has_record_saved(e, from); }, 60s));
    ASSERT_TRUE(orvi_test::wait_for_launches_done(launcher, 2));
    const Events events = stream.events();
    EXPECT_EQ(state_kinds(events, from), (std::vector<std::string>{"starting", "loading", "mainMenu", "inWorld", "exited"}));
    EXPECT_EQ(ended_session(events, from).value()["state"], json({{"kind", "exited"}, {"code", 0}}));
    const std::string lines = log_messages(events, from);
    EXPECT_NE(lines.find("Setting user: OrviPlayer\n"), std::string::npos) << lines;
    EXPECT_NE(lines.find("Sound engine started\n"), std::string::npos) << lines;  // a log4j event
    EXPECT_NE(lines.find("a line on the error stream\n"), std::string::npos) << lines;
    EXPECT_NE(lines.find("token <redacted> leaked"), std::string::npos) << lines;
    for (const auto& e : events) EXPECT_EQ(e.data.find("ORVI-SECRET"), std::string::npos) << e.name << " " << e.data;
    // The session keeps the run's lines for the log tab (output and error interleave freely).
    std::string kept;
    for (const auto& line : call(launcher, "launch_log", instance)) kept += line["message"].get<std::string>() + "\n";
    EXPECT_NE(kept.find("Setting user: OrviPlayer\n"), std::string::npos) << kept;
    expect_online_checks(1);
    // The hook runs after the game in a task nobody waits for: wait for its trace in the log.
    const auto hook_logged = [&] {
      if (!stdfs::exists(launcher.data_dir() / "logs")) return false;
      for (const auto& e : stdfs::directory_iterator(launcher.data_dir() / "logs")) {
        if (orvi_test::read_file(e.path()).find("退出后钩子执行失败") != std::string::npos) return true;
      }
      return false;
    };
    const auto until = std::chrono::steady_clock::now() + 30s;
    while (!hook_logged() && std::chrono::steady_clock::now() < until) std::this_thread::sleep_for(50ms);
    EXPECT_TRUE(stdfs::exists(game_dir / "hook-ran.txt"));
    EXPECT_TRUE(hook_logged());
    settings["game"]["hooks"]["postExit"] = "";
    call(launcher, "settings_set", {{"settings", settings}});
  }

  // A run that crashes: the session ends as crashed with the code and the report.
  {
    SCOPED_TRACE("crashing run");
    orvi_test::write_file(game_dir / "fake-game-mode.txt", "crash");
    const size_t from = stream.events().size();
    EXPECT_TRUE(call(launcher, "launch_start", instance).is_null());
    ASSERT_TRUE(stream.wait_until([&](const Events& e) { return ended_session(e, from) && has_record_saved(e, from); }, 60s));
    EXPECT_EQ(ended_session(stream.events(), from).value()["state"],
              json({{"kind", "crashed"}, {"code", 3}, {"crash_report", "/game/crash-reports/crash-1.txt"}}));
    expect_online_checks(1);
    ASSERT_TRUE(orvi_test::wait_for_launches_done(launcher, 3));
  }

  // The records of the three runs, newest first, through the record commands.
  auto records = call(launcher, "launch_records", instance);
  ASSERT_EQ(records.size(), 3u) << records.dump();
  EXPECT_EQ(records[0]["outcome"], "crashed");
  EXPECT_EQ(records[0]["exitCode"], 3);
  EXPECT_EQ(records[0]["hasCrashReport"], true);
  EXPECT_EQ(records[1]["outcome"], "exited");
  EXPECT_EQ(records[2]["outcome"], "stopped");
  EXPECT_EQ(records[1]["gameVersion"], orvi_test::kFakeGameId);
  const json crashed = {{"instanceId", id}, {"recordId", records[0]["id"]}};
  const json exited = {{"instanceId", id}, {"recordId", records[1]["id"]}};
  auto log = call(launcher, "launch_record_log", exited);
  ASSERT_TRUE(log["lines"].is_array()) << log.dump();
  std::string messages;
  for (const auto& line : log["lines"]) messages += line["message"].get<std::string>() + "\n";
  EXPECT_NE(messages.find("Setting user: OrviPlayer\n"), std::string::npos) << messages;
  EXPECT_NE(messages.find("token <redacted> leaked"), std::string::npos) << messages;
  EXPECT_NE(call(launcher, "launch_record_crash", crashed).get<std::string>().find("java.lang.OutOfMemoryError"),
            std::string::npos);
  EXPECT_EQ(call(launcher, "launch_record_diagnosis", crashed), "memory");
  EXPECT_TRUE(call(launcher, "launch_record_crash", exited).is_null());
  // No secret of the sign-in chain in any file the launches left.
  for (const auto& e : stdfs::recursive_directory_iterator(game_dir / "Orvi")) {
    if (!e.is_regular_file()) continue;
    const std::string text = orvi_test::read_file(e.path());
    for (const auto& secret : fakes->signin.issued_secrets()) EXPECT_EQ(text.find(secret), std::string::npos) << e.path();
  }
}
