// app_ready, app_set_ui_language and the window commands against a recording window.
#include <gtest/gtest.h>

#include "app/commands/app/app_commands.h"
#include "app/commands/window/window_commands.h"
#include "app/services/main_window.h"
#include "app/shell/window.h"
#include "app/start.h"
#include "app/state.h"
#include "app/events.h"
#include "support/temp_dir.h"
#include "support/zip_files.h"
#include "app/recording_sink.h"

namespace {

using namespace launcher_app;
using namespace launcher_app::commands::app;
using launcher_app::commands::window::set_window_progress;
using launcher_app::services::show_main_window;
using launcher_core::Status;

// A window that notes each call as text and answers with the status from record(). A test sets
// failing to the exact text of the call that should be refused; until then every call succeeds.
class RecordingWindow : public shell::ShellWindow {
 public:
  Status<std::string> unminimize() override { return record("unminimize"); }
  Status<std::string> show() override { return record("show"); }
  Status<std::string> focus() override { return record("focus"); }
  Status<std::string> minimize() override { return record("minimize"); }
  Status<std::string> set_progress(shell::TaskbarProgress p) override {
    // The status is written as its number and followed by the percentage, so a progress of 0.5
    // reads "progress 1 50".
    return record("progress " + std::to_string(static_cast<int>(p.status)) + " " + std::to_string(p.percent));
  }
  Status<std::string> record(std::string what) {
    // Noted before the refusal is decided, so a refused call still shows in the list.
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
  // This flag is what turned the second call into a no-op; clearing it stands for a reload, and
  // three more calls bring the total to six.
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
  // Only ui_ready is cleared, not from_shortcut. The normal show that follows proves that
  // app_ready used up the shortcut flag the first time.
  state.ui_ready = false;
  window->calls.clear();
  app_ready(state);
  EXPECT_EQ(window->calls, (std::vector<std::string>{"unminimize", "show", "focus"}));

  // A failing minimise falls back to the normal show.
  state.ui_ready = false;
  // Has to be set again, since the first start consumed it.
  state.pending_play->from_shortcut = true;
  // The whole text is compared, so "unminimize" still succeeds and the fallback can finish.
  window->failing = "minimize";
  window->calls.clear();
  app_ready(state);
  EXPECT_EQ(window->calls, (std::vector<std::string>{"minimize", "unminimize", "show", "focus"}));
}

TEST(AppCommands, WindowCommandsWithoutAWindowDoNothing) {
  AppState state;
  show_main_window(state);
  set_window_progress(state, 0.5);
  // Neither a window nor a pending start exists in this state, yet the interface must still be
  // marked ready.
  app_ready(state);
  EXPECT_TRUE(state.ui_ready);
}

TEST(AppCommands, LanguageAndProgressReachTheirPlaces) {
  AppState state;
  auto window = std::make_shared<RecordingWindow>();
  state.window = window;
  set_ui_language(state, "  en ");
  EXPECT_EQ(state.ui_language.get(), "en");
  // A blank language is ignored and the earlier one stays.
  set_ui_language(state, "");
  EXPECT_EQ(state.ui_language.get(), "en");
  set_window_progress(state, 0.5);
  // No value clears the progress, recorded as status 0 with 0 percent.
  set_window_progress(state, std::nullopt);
  EXPECT_EQ(window->calls, (std::vector<std::string>{"progress 1 50", "progress 0 0"}));
}

// The pack file named at start goes into the drop recognition once the interface is ready, once
// per run: "files-reading", then its row.
TEST(DropsShellReady, HandsThePackFileToTheDropRecognitionOnce) {
  orvi_test::TempDir game;
  AppState state;
  state.game_dir.set(game.path());
  auto sink = std::make_shared<orvi_test::RecordingSink>();
  state.events = std::make_shared<launcher_app::events::EventEmitter>(
      std::make_shared<launcher_app::events::EventRegistry>(launcher_app::events::EventRegistry::standard()), sink);
  state.shell_pack = std::make_shared<ShellPack>();
  // The archive has to exist before the call below, since the recognition opens it to tell that it
  // is a modpack.
  orvi_test::write_zip(game / "pack.mrpack", {{"modrinth.index.json", R"({"formatVersion":1,"game":"minecraft","versionId":"1","name":"P","files":[],"dependencies":{"minecraft":"1.20.1"}})"}});
  state.shell_pack->file = game / "pack.mrpack";
  drops_shell_ready(state);
  drops_shell_ready(state);
  {
    // The fields of the pack state are read under its mutex, and the block ends the lock before
    // the events are checked.
    std::lock_guard lock(state.shell_pack->mutex);
    EXPECT_TRUE(state.shell_pack->requested);
    // The path was taken out, so the second call had nothing left to hand over.
    EXPECT_FALSE(state.shell_pack->file);
  }
  const auto events = sink->events();
  // Two calls give one pair of events. They are read without waiting, so the recognition must be
  // finished when drops_shell_ready returns.
  ASSERT_EQ(events.size(), 2u);
  EXPECT_EQ(events[0], (std::pair<std::string, std::string>{"files-reading", "true"}));
  EXPECT_EQ(events[1].first, "files-dropped");
  EXPECT_NE(events[1].second.find(R"("name":"pack.mrpack","kind":"modpack")"), std::string::npos) << events[1].second;
  AppState without;
  drops_shell_ready(without);  // no pack state: nothing happens
}

}  // namespace
