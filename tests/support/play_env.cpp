#include "support/play_env.h"
#include "orvi_test_paths.h"

#include <cstdlib>
#include <string>
#include <system_error>
#include <thread>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "support/fake_game_version.h"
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
  std::filesystem::permissions(bin / "xdg-open", std::filesystem::perms::owner_all);
  const char* path = std::getenv("PATH");
  auto env = seams_to_fake(hosts, server.port());
  add_connect_to(env, signin.connect_to_env());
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
  fakes->env = play_env(*fakes->versions, fakes->signin, fakes->bin.path());
  return fakes;
}

bool play_ended_and_recorded(const std::vector<EventStream::Event>& events, size_t from) {
  bool ended = false, saved = false;
  for (size_t i = from; i < events.size(); ++i) {
    if (events[i].name == "launch-record-saved") saved = true;
    if (events[i].name != "session-updated") continue;
    const std::string kind = nlohmann::json::parse(events[i].data)["state"]["kind"];
    ended = kind == "exited" || kind == "crashed";
  }
  return ended && saved;
}

bool wait_for_launches_done(const RunningLauncher& launcher, size_t launches, std::chrono::milliseconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  const std::string done = "这次启动的收尾都做完了";
  while (true) {
    size_t seen = 0;
    std::error_code ec;
    for (const auto& e : std::filesystem::directory_iterator(launcher.data_dir() / "logs", ec)) {
      const std::string text = read_file(e.path());
      for (size_t at = text.find(done); at != std::string::npos; at = text.find(done, at + done.size())) ++seen;
    }
    if (seen >= launches) return true;
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
}

}  // namespace orvi_test
