#include "support/play_env.h"
#include "orvi_test_paths.h"

#include <cstdlib>
#include <string>
#include <system_error>
#include <thread>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <poll.h>
#include <sys/syscall.h>
#include <unistd.h>

#include "platform/process_watch.h"
#include "support/fake_game_version.h"
#include "support/instance_record.h"
#include "support/temp_dir.h"
#include "support/version_fixtures.h"

namespace orvi_test {

RunningLauncher::Env play_env(const FakeHttpServer& versions, const FakeSignInServices& signin,
                              const std::filesystem::path& bin) {
  return play_env(fixture_hosts(), versions, signin, bin);
}

RunningLauncher::Env play_env(const std::vector<std::string>& hosts, const FakeHttpServer& server,
                              const FakeSignInServices& signin, const std::filesystem::path& bin) {
  std::filesystem::create_directories(bin);
  std::filesystem::copy_file(std::filesystem::path(ORVI_FIXTURES_DIR) / "auth" / "fake-browser.py", bin / "xdg-open",
                             std::filesystem::copy_options::overwrite_existing);
  // The copy stands in for the system's browser opener, so it must be executable by the user
  // running the test.
  std::filesystem::permissions(bin / "xdg-open", std::filesystem::perms::owner_all);
  const char* path = std::getenv("PATH");
  auto env = seams_to_fake(hosts, server.port());
  add_connect_to(env, signin.connect_to_env());
  // The fake's folder comes first, so its xdg-open is found before a real one, while the rest of
  // the PATH stays usable.
  env.emplace_back("PATH", (bin / "").string() + ":" + (path ? path : "/usr/bin:/bin"));
  env.emplace_back("ORVI_FAKE_BROWSER_LOG", (bin / "browser.log").string());
  return env;
}

PlayFakes::PlayFakes() : versions(version_fixtures().serve()), signin(ORVI_TEST_MSA_CLIENT_ID) {}

std::unique_ptr<PlayFakes> start_play_fakes() {
  auto fakes = std::make_unique<PlayFakes>();
  if (!serve_fake_game(*fakes->versions)) {
    ADD_FAILURE() << "the stand-in game could not be served";
    return nullptr;
  }
  // Comes last because the environment carries the ports of servers that must already be running.
  fakes->env = play_env(*fakes->versions, fakes->signin, fakes->bin.path());
  return fakes;
}

// Looks at events from index `from` on, so a second play can be judged apart from the first. It
// does not tell sessions apart.
bool play_ended_and_recorded(const std::vector<EventStream::Event>& events, size_t from) {
  bool ended = false, saved = false;
  for (size_t i = from; i < events.size(); ++i) {
    if (events[i].name == "launch-record-saved") saved = true;
    if (events[i].name != "session-updated") continue;
    const std::string kind = nlohmann::json::parse(events[i].data)["state"]["kind"];
    // Overwritten by each update, so the last state counts: exited followed by a state of a new
    // launch is not ended. The saved flag, once set, stays.
    ended = kind == "exited" || kind == "crashed";
  }
  return ended && saved;
}

bool wait_for_log_lines(const RunningLauncher& launcher, std::string_view message, size_t count,
                        std::chrono::milliseconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  while (true) {
    // Checked before the deadline, so even a zero timeout looks at the log once.
    if (launcher.logged_count(message) >= count) return true;
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
}

// The count covers the launcher's whole log, so `launches` is the total since it started, not the
// number still awaited.
bool wait_for_launches_done(const RunningLauncher& launcher, size_t launches, std::chrono::milliseconds timeout) {
  return wait_for_log_lines(launcher, "这次启动的收尾都做完了", launches, timeout);
}

void add_game_instance(const std::filesystem::path& data, const std::string& id, const std::string& mode) {
  const std::filesystem::path dir = data / "minecraft/instances" / id;
  write_instance_record(dir, kFakeGameId);
  write_file(dir / "fake-game-mode.txt", mode);
}

bool game_printed(const std::vector<EventStream::Event>& events, const std::string& text) {
  for (const auto& e : events) {
    if (e.name != "game-log-batch") continue;
    const nlohmann::json batch = nlohmann::json::parse(e.data);
    for (const auto& line : batch["lines"])
      if (line["message"] == text) return true;
  }
  return false;
}

bool session_exited(const std::vector<EventStream::Event>& events, const std::string& instance) {
  for (const auto& e : events) {
    if (e.name != "session-updated") continue;
    const nlohmann::json s = nlohmann::json::parse(e.data);
    if (s["instanceId"] == instance && s["state"]["kind"] == "exited") return true;
  }
  return false;
}

// Signs in, launches and returns the record id of the first listed session, or an empty string
// after a recorded test failure.
std::string play_until_waiting(RunningLauncher& launcher, const std::string& instance) {
  // Opened before the launch, so that the game's early output is not missed.
  EventStream stream(launcher);
  auto [login_status, login] = launcher.invoke("accounts_microsoft_login", "{}");
  EXPECT_EQ(login_status, 200) << login;
  auto [status, body] = launcher.invoke("launch_start", nlohmann::json{{"instanceId", instance}}.dump());
  EXPECT_EQ(status, 200) << body;
  const bool waiting = stream.wait_until([](const auto& e) { return game_printed(e, "waiting"); }, std::chrono::seconds(120));
  EXPECT_TRUE(waiting) << "the game did not come up";
  if (!waiting) return {};
  auto [sessions_status, sessions] = launcher.invoke("launch_sessions", "{}");
  // Parsed without exceptions: a malformed reply yields a discarded value, which is no array and
  // so ends in the failure below.
  const auto listed = nlohmann::json::parse(sessions, nullptr, false);
  if (sessions_status != 200 || !listed.is_array() || listed.empty() || !listed[0]["recordId"].is_string()) {
    ADD_FAILURE() << "no session: " << sessions;
    return {};
  }
  return listed[0]["recordId"];
}

bool process_ends_within(int pid, std::chrono::milliseconds timeout) {
  const int fd = static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
  // A process that is already gone gives no descriptor, which counts as ended.
  if (fd < 0) return true;
  pollfd p{fd, POLLIN, 0};
  // A pidfd turns readable when its process ends, so 1 means ended and 0 means the time ran out.
  const bool ended = ::poll(&p, 1, static_cast<int>(timeout.count())) == 1;
  ::close(fd);
  return ended;
}

StopsGameAtEnd::StopsGameAtEnd(int pid) : pid_(pid), start_ticks_(launcher_platform::process::process_start_ticks(pid)) {}

StopsGameAtEnd::~StopsGameAtEnd() {
  // A pid can be reused; the start time tells whether it still names the same process, so an
  // unrelated one is never killed.
  if (!start_ticks_ || launcher_platform::process::process_start_ticks(pid_) != start_ticks_) return;
  launcher_platform::process::kill_process_tree(pid_);
  EXPECT_TRUE(process_ends_within(pid_, std::chrono::seconds(10))) << "the game " << pid_ << " is still running";
}

}  // namespace orvi_test
