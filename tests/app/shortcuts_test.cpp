// Shortcut starts on their way to the interface: the queue before the interface listens, live
// pushes afterwards, the pause while it is released, later starts of the program (relayed until
// the state exists), and shortcut_create's command errors.
#include <gtest/gtest.h>

#include "app/commands/shortcuts/shortcut_commands.h"
#include "app/events.h"
#include "app/main_thread.h"
#include "app/services/main_window.h"
#include "app/window/lifecycle.h"
#include "app/services/shortcuts.h"
#include "app/start.h"
#include "app/state.h"
#include "core/instance/config.h"
#include "core/json/json.h"
#include "recording_sink.h"
#include "support/temp_dir.h"

namespace {

using namespace launcher_app;
using launcher_core::shortcut::PlayRequest;
using orvi_test::TempDir;

// A state with just an event emitter and an empty play queue. It has no main window unless a test
// adds one, so by default a start shows up only in the queue or in the recorded events.
struct Harness {
  std::shared_ptr<orvi_test::RecordingSink> sink = std::make_shared<orvi_test::RecordingSink>();
  AppState state;
  Harness() {
    state.events = std::make_shared<events::EventEmitter>(
        std::make_shared<events::EventRegistry>(events::EventRegistry::standard()), sink);
    state.pending_play = std::make_shared<PendingPlay>();
  }
  // Gives the JSON payloads in the order they were emitted and leaves out events of other names.
  std::vector<std::string> plays() const {
    std::vector<std::string> out;
    for (const auto& [name, payload] : sink->events())
      if (name == "shortcut-play") out.push_back(payload);
    return out;
  }
  // The forwarded list begins with the program's own path, as a real argument list does, so tests
  // pass only what follows it.
  void second_start(std::vector<std::string> rest) {
    rest.insert(rest.begin(), "/opt/orvi/orvi-launcher");
    services::forward_second_start(state, rest);
  }
};

TEST(ShortcutPlays, QueuedUntilTakenThenPushedLive) {
  Harness h;
  h.second_start({"--play", "older"});
  // The blanks around the id are there to be trimmed: the payload expected below says "newer".
  h.second_start({"--play", " newer ", "--world", "New World"});
  h.second_start({"--play", "--world", "x"});  // no request
  h.second_start({});                          // the launcher's own icon
  EXPECT_TRUE(h.plays().empty());

  // One take does two things: it returns the oldest request and pushes the rest as events. Here
  // the queue holds older and newer, so older is the result and newer becomes the single event.
  // From then on the interface counts as listening.
  auto first = commands::shortcuts::shortcut_take(h.state);
  EXPECT_EQ(first, (PlayRequest{"older", std::nullopt}));
  EXPECT_EQ(h.plays(), (std::vector<std::string>{R"({"instanceId":"newer","world":"New World"})"}));

  h.second_start({"--play", "live"});
  EXPECT_EQ(h.plays().size(), 2u);
  EXPECT_EQ(h.plays().back(), R"({"instanceId":"live","world":null})");
  EXPECT_TRUE(h.state.pending_play->queue.empty());
  EXPECT_EQ(commands::shortcuts::shortcut_take(h.state), std::nullopt);
}

TEST(ShortcutPlays, ReleasedInterfaceQueuesAndAFailedReleaseReplaysAll) {
  Harness h;
  // The queue is empty, so this take matters only for marking the interface as listening; without
  // it the starts would queue even without the pause.
  commands::shortcuts::shortcut_take(h.state);
  services::pause_shortcut_plays(h.state);
  h.second_start({"--play", "a"});
  h.second_start({"--play", "b"});
  EXPECT_TRUE(h.plays().empty());
  // Resuming pushes the whole queue in order, with no further take by the page.
  services::resume_shortcut_plays(h.state);
  EXPECT_EQ(h.plays(), (std::vector<std::string>{R"({"instanceId":"a","world":null})",
                                                 R"({"instanceId":"b","world":null})"}));
}

TEST(ShortcutPlays, AModpackFileGoesToThePackHandOver) {
  Harness h;
  TempDir tmp;
  orvi_test::write_file(tmp / "pack.MRPACK", "zip");
  h.state.shell_pack = std::make_shared<ShellPack>();
  // The upper-case extension must still be recognised, and the pack wins over the play request in
  // the same start, so nothing is queued.
  h.second_start({"--open-mrpack", (tmp / "pack.MRPACK").string(), "--play", "ignored"});
  EXPECT_EQ(h.state.shell_pack->file, tmp / "pack.MRPACK");
  EXPECT_TRUE(h.state.pending_play->queue.empty());

  // Once the page has asked for the start's pack, a later one is recognised as a drop at once.
  h.state.shell_pack->file.reset();
  h.state.shell_pack->requested = true;
  int recognitions = 0;
  h.state.spawn = [&](std::function<void()>) { ++recognitions; };
  h.second_start({"--open-mrpack", (tmp / "pack.MRPACK").string()});
  EXPECT_EQ(h.state.shell_pack->file, std::nullopt);
  EXPECT_EQ(recognitions, 1);
  bool reading = false;
  for (const auto& [name, payload] : h.sink->events()) reading = reading || name == "files-reading";
  EXPECT_TRUE(reading);
}

// The test runs as the main thread; the window host only counts what the lifecycle asks of it.
struct ShortcutTestMainThread final : MainThread {
  // Running the function inline means its effects are complete when second_start returns, so the
  // test needs no waiting.
  bool post(std::function<void()> fn) override {
    fn();
    return true;
  }
  bool on_main_thread() const override { return true; }
};
struct ShortcutTestWindowHost final : window::WindowHost {
  // Has to be set before destroy_window is called, which uses it without a check. It can't be
  // given at construction, because the MainWindow itself is built with this host.
  window::MainWindow* lifecycle = nullptr;
  bool window = true;
  int builds = 0, shows = 0;
  bool has_window() override { return window; }
  launcher_core::Status<std::string> show_tray() override { return launcher_core::ok_unit(); }
  launcher_core::Status<std::string> hide_tray() override { return launcher_core::ok_unit(); }
  launcher_core::Status<std::string> save_window_state() override { return launcher_core::ok_unit(); }
  // Reports the destruction before returning, so a release is finished by the time its call comes
  // back.
  launcher_core::Status<std::string> destroy_window() override {
    window = false;
    lifecycle->on_destroyed();
    return launcher_core::ok_unit();
  }
  // Calls `done` at once with success, which lets the phase be Shown right after the start that
  // asked for the rebuild.
  void build_window(std::function<void(launcher_core::Status<std::string>)> done) override {
    ++builds;
    window = true;
    done(launcher_core::ok_unit());
  }
  void show_window() override { ++shows; }
  // Drops the callback, so no delayed step of the lifecycle runs in this test.
  void after(std::chrono::milliseconds, std::function<void()>) override {}
};

TEST(ShortcutPlays, AStartWhileTheInterfaceIsInTheTrayBringsItBack) {
  Harness h;
  ShortcutTestWindowHost host;
  std::atomic<bool> ready{true};
  h.state.main_thread = std::make_shared<ShortcutTestMainThread>();
  // The callback ties the window's lifecycle to the play queue: it switches between pushing starts
  // live and holding them.
  h.state.main_window =
      std::make_shared<window::MainWindow>(host, ready, [&h](bool l) { services::set_handover_listening(h.state, l); });
  host.lifecycle = h.state.main_window.get();
  commands::shortcuts::shortcut_take(h.state);

  // Shown and listening: the start goes to the interface, the window stays as it is.
  h.second_start({"--play", "a"});
  EXPECT_EQ(h.plays().size(), 1u);
  EXPECT_EQ(host.builds, 0);

  // A game released the interface: the start waits in the queue and the window is rebuilt for it.
  services::release_launcher_ui(h.state, services::next_release_token());
  ASSERT_EQ(h.state.main_window->phase(), window::Phase::Released);
  h.second_start({"--play", "b", "--world", "W"});
  EXPECT_EQ(host.builds, 1);
  EXPECT_EQ(h.state.main_window->phase(), window::Phase::Shown);
  // Still only the event for "a": rebuilding the window does not push "b", which stays queued
  // until the new page takes it.
  EXPECT_EQ(h.plays().size(), 1u);
  ASSERT_EQ(h.state.pending_play->queue.size(), 1u);
  EXPECT_EQ(h.state.pending_play->queue.front().instance_id, "b");
  // The rebuilt interface takes it.
  EXPECT_EQ(commands::shortcuts::shortcut_take(h.state), (PlayRequest{"b", "W"}));
  // The state outlives `host` and `ready`, which are declared after the harness and so destroyed
  // first; its hold on the window is dropped while both still exist.
  h.state.main_window.reset();
}

// Starts 1 and 2 arrive before there is a handler and are handed over in order once it is
// installed. After the handler is taken away, start 4 no longer reaches it, so `seen` ends at 3.
TEST(SecondStartRelay, KeepsStartsUntilAHandlerIsInstalled) {
  SecondStartRelay relay;
  std::vector<std::string> seen;
  relay.deliver({{"exe", "--play", "1"}, "/"});
  relay.deliver({{"exe", "--play", "2"}, "/"});
  relay.install([&](launcher_platform::SecondStart s) { seen.push_back(s.args.back()); });
  relay.deliver({{"exe", "--play", "3"}, "/"});
  relay.install(nullptr);
  relay.deliver({{"exe", "--play", "4"}, "/"});
  EXPECT_EQ(seen, (std::vector<std::string>{"1", "2", "3"}));
}

TEST(ShortcutCreate, CommandErrorsAndTheCreatedName) {
  Harness h;
  TempDir tmp;
  h.state.game_dir.set(tmp / "game");
  h.state.data_dir = tmp / "data";
  launcher_core::instance::InstanceConfig config;
  config.name = "生存";
  orvi_test::write_file(tmp / "game/instances/inst-1/Orvi/instance.json", launcher_core::json::to_json(config));
  // The desktop folder lies inside the temporary one, so the shortcut is not written to the user's
  // real desktop.
  const commands::shortcuts::ShortcutPlaces places{tmp / "Desktop", std::filesystem::path("/opt/orvi/orvi-launcher")};

  auto missing = commands::shortcuts::shortcut_create(h.state, "nope", std::nullopt, places);
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().code, "instance.not_found");
  // The instance exists but no world was written for it, so the error is about the world and not
  // the instance.
  auto no_world = commands::shortcuts::shortcut_create(h.state, "inst-1", "gone", places);
  ASSERT_FALSE(no_world);
  EXPECT_EQ(no_world.error().code, "shortcut.no_world");
  EXPECT_EQ(no_world.error().message, "找不到这个世界，可能已经被删除");
  // A world name that climbs out of its folder gets its own error and is not reported as a missing
  // world.
  auto unsafe = commands::shortcuts::shortcut_create(h.state, "inst-1", "../../x", places);
  ASSERT_FALSE(unsafe);
  EXPECT_EQ(unsafe.error().code, "path.unsafe");

  auto made = commands::shortcuts::shortcut_create(h.state, "inst-1", std::nullopt, places);
  ASSERT_TRUE(made) << made.error().code << " " << made.error().message;
  // The result is the name from the instance's record, not its id "inst-1", and the same name is
  // used for the desktop file.
  EXPECT_EQ(*made, "生存");
  EXPECT_TRUE(std::filesystem::is_regular_file(tmp / "Desktop/生存.desktop"));
}

}  // namespace
