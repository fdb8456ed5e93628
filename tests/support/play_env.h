// The environment of a launcher that plays the stand-in game: the game files from the version
// fixtures' fake, the sign-in through the sign-in fakes, with a stand-in browser (`xdg-open`
// written into `bin`, logging to bin/browser.log) first on the PATH.
#pragma once

#include <chrono>
#include <cstddef>
#include <filesystem>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "fakes/http_server.h"
#include "fakes/signin_services.h"
#include "support/running_launcher.h"
#include "support/temp_dir.h"

namespace orvi_test {

RunningLauncher::Env play_env(const FakeHttpServer& versions, const FakeSignInServices& signin,
                              const std::filesystem::path& bin);
// The same with the game's files from `hosts` served by `server` (the loader fakes' hosts, say).
RunningLauncher::Env play_env(const std::vector<std::string>& hosts, const FakeHttpServer& server,
                              const FakeSignInServices& signin, const std::filesystem::path& bin);

// All a launcher that plays needs, started: the version fixtures serving the stand-in game, the
// sign-in fakes, the stand-in browser's folder and the `play_env` over them.
struct PlayFakes {
  PlayFakes();
  std::unique_ptr<FakeHttpServer> versions;
  FakeSignInServices signin;
  TempDir bin;
  RunningLauncher::Env env;
};
// Null (and a test failure) when the stand-in game could not be served.
std::unique_ptr<PlayFakes> start_play_fakes();

// Whether, after event `from`, a session ended (exited or crashed) and its launch record was saved.
bool play_ended_and_recorded(const std::vector<EventStream::Event>& events, size_t from);

// Waits until the launcher's log holds `message` at least `count` times; false when `timeout`
// passed first (read every 50 ms).
bool wait_for_log_lines(const RunningLauncher& launcher, std::string_view message, size_t count = 1,
                        std::chrono::milliseconds timeout = std::chrono::seconds(120));

// Waits until the launcher's log says `launches` launches have done all their work, the work
// after play included (the shared write-back, the playable mark, the backup check): the instance's
// folder is then free for the next Play. False when `timeout` passed first (the program is a real
// process, so this waits in real time, reading its log every 50 ms).
bool wait_for_launches_done(const RunningLauncher& launcher, size_t launches,
                            std::chrono::milliseconds timeout = std::chrono::seconds(60));

// An instance `id` of the stand-in game in `mode` (its fake-game-mode.txt), written into `data`.
void add_game_instance(const std::filesystem::path& data, const std::string& id, const std::string& mode);
// Whether the game printed a line of exactly `text` among the events.
bool game_printed(const std::vector<EventStream::Event>& events, const std::string& text);
// Whether the session of `instance` ended as exited among the events.
bool session_exited(const std::vector<EventStream::Event>& events, const std::string& instance);
// Signs in, starts the game of `instance` (one in mode "hold" or "wait") and waits until it prints
// "waiting": the record id of its session ("" and a test failure when it did not come that far).
std::string play_until_waiting(RunningLauncher& launcher, const std::string& instance);
// Whether process `pid` (not a child of the test) ends within `timeout`.
bool process_ends_within(int pid, std::chrono::milliseconds timeout);

// A game the launcher lets go on by itself (a killed launcher's, say): the guard ends it, with its
// children, when the test leaves the scope while it still runs (the same process: the same start
// time as when the guard was made), so a failed test leaves no game behind.
class StopsGameAtEnd {
 public:
  explicit StopsGameAtEnd(int pid);
  ~StopsGameAtEnd();
  StopsGameAtEnd(const StopsGameAtEnd&) = delete;
  StopsGameAtEnd& operator=(const StopsGameAtEnd&) = delete;

 private:
  int pid_;
  std::optional<uint64_t> start_ticks_;
};

}  // namespace orvi_test
