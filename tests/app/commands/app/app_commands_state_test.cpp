// app_ready, app_set_ui_language and the window commands against a recording window.
#include <gtest/gtest.h>

#include "app/commands/app/app_commands.h"
#include "app/commands/window/window_commands.h"
#include "app/services/main_window.h"
#include "app/shell/window.h"
#include "app/start.h"
#include "app/state.h"

namespace {

using namespace launcher_app;
using namespace launcher_app::commands::app;
using launcher_app::commands::window::set_window_progress;
using launcher_app::services::show_main_window;
using launcher_core::Status;

class RecordingWindow : public shell::ShellWindow {
 public:
  Status<std::string> unminimize() override { return record("unminimize"); }
  Status<std::string> show() override { return record("show"); }
  Status<std::string> focus() override { return record("focus"); }
  Status<std::string> minimize() override { return record("minimize"); }
  Status<std::string> set_progress(shell::TaskbarProgress p) override {
    return record("progress " + std::to_string(static_cast<int>(p.status)) + " " + std::to_string(p.percent));
  }
  Status<std::string> record(std::string what) {
    calls.push_back(what);
    if (what == failing) return launcher_core::err(std::string("refused"));
    return launcher_core::ok_unit();
  }
  std::vector<std::string> calls;
  std::string failing;
};

TEST(AppReady, ShowsTheWindowOncePerPageLoad) {
  AppState state;
  auto window = std::make_shared<RecordingWindow>();
  state.window = window;
  state.pending_play = std::make_shared<PendingPlay>();
  app_ready(state);
  app_ready(state);  // the second call does nothing
  EXPECT_EQ(window->calls, (std::vector<std::string>{"unminimize", "show", "focus"}));
  state.ui_ready = false;  // a new page load
  app_ready(state);
  EXPECT_EQ(window->calls.size(), 6u);
}

TEST(AppReady, AShortcutStartShowsTheWindowMinimisedOnce) {
  AppState state;
  auto window = std::make_shared<RecordingWindow>();
  state.window = window;
  state.pending_play = std::make_shared<PendingPlay>();
  state.pending_play->from_shortcut = true;
  app_ready(state);
  EXPECT_EQ(window->calls, (std::vector<std::string>{"minimize", "show"}));
  state.ui_ready = false;
  window->calls.clear();
  app_ready(state);
  EXPECT_EQ(window->calls, (std::vector<std::string>{"unminimize", "show", "focus"}));

  // A failing minimise falls back to the normal show.
  state.ui_ready = false;
  state.pending_play->from_shortcut = true;
  window->failing = "minimize";
  window->calls.clear();
  app_ready(state);
  EXPECT_EQ(window->calls, (std::vector<std::string>{"minimize", "unminimize", "show", "focus"}));
}

TEST(AppCommands, WindowCommandsWithoutAWindowDoNothing) {
  AppState state;
  show_main_window(state);
  set_window_progress(state, 0.5);
  app_ready(state);
  EXPECT_TRUE(state.ui_ready);
}

TEST(AppCommands, LanguageAndProgressReachTheirPlaces) {
  AppState state;
  auto window = std::make_shared<RecordingWindow>();
  state.window = window;
  set_ui_language(state, "  en ");
  EXPECT_EQ(state.ui_language.get(), "en");
  set_ui_language(state, "");
  EXPECT_EQ(state.ui_language.get(), "en");
  set_window_progress(state, 0.5);
  set_window_progress(state, std::nullopt);
  EXPECT_EQ(window->calls, (std::vector<std::string>{"progress 1 50", "progress 0 0"}));
}

// The pack file named at start is not lost when the interface says it is ready: with no drop
// intake to take it yet, it stays pending.
TEST(DropsShellReady, KeepsThePackFilePendingUntilSomethingTakesIt) {
  AppState state;
  state.shell_pack = std::make_shared<ShellPack>();
  state.shell_pack->file = std::filesystem::path("/home/p/Downloads/pack.mrpack");
  drops_shell_ready(state);
  drops_shell_ready(state);
  {
    std::lock_guard lock(state.shell_pack->mutex);
    EXPECT_TRUE(state.shell_pack->requested);
    EXPECT_EQ(state.shell_pack->file, std::filesystem::path("/home/p/Downloads/pack.mrpack"));
  }
  AppState without;
  drops_shell_ready(without);  // no pack state: nothing happens
}

}  // namespace
