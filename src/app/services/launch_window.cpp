// The windows around one launch: the game's (its custom title, its maximised mode) and the
// launcher's own (minimised or released to the tray once the game is playable, brought back after
// it). The game's windows are touched on the task pool, never on the launch's own thread; the
// launcher's window only on the main thread, where its lifecycle lives.
#include <memory>
#include <optional>

#include "app/services/instances.h"
#include "app/services/launch_run.h"
#include "app/services/main_window.h"
#include "app/state.h"
#include "core/config/settings_store.h"
#include "platform/game_window.h"

namespace launcher_app::services {

namespace {

using launcher_core::launch::SessionEvent;
using launcher_core::launch::session::GameKind;

// What the step's follower learns as the game runs (one launch, its events in order).
struct GameWindowWatch {
  std::optional<uint32_t> pid;
  bool maximize_done = false;
  bool after_launch_done = false;
};

// The states in which the game has a window worth titling or maximising.
bool launch_window_shown(GameKind kind) {
  return kind == GameKind::Loading || kind == GameKind::MainMenu || kind == GameKind::InWorld;
}

void on_game_state(LaunchRun& r, GameWindowWatch& watch, GameKind kind) {
  AppState& state = r.state;
  if (watch.pid && launch_window_shown(kind)) {
    // Again at every such state: a title the game puts back is replaced at the next change.
    if (r.title && !r.title->empty()) {
      spawn_task(state, [title = *r.title, pid = *watch.pid] { launcher_platform::game_window::set_process_window_title(pid, title); });
    }
    if (!watch.maximize_done && r.game_settings.window.mode == launcher_core::config::WindowMode::Maximized) {
      watch.maximize_done = true;
      spawn_task(state, [pid = *watch.pid] { launcher_platform::game_window::maximize_process_window(pid); });
    }
  }
  if ((kind != GameKind::MainMenu && kind != GameKind::InWorld) || watch.after_launch_done) return;
  watch.after_launch_done = true;
  // The setting as it is now, not as it was when the launch began.
  const auto after = state.settings ? state.settings->snapshot().game.after_launch : r.settings.game.after_launch;
  using launcher_core::config::AfterLaunchBehavior;
  if (after == AfterLaunchBehavior::Minimize) {
    r.minimized = true;
    post_to_main_thread(state, [&state] { minimize_main_window(state); });
  } else if (after == AfterLaunchBehavior::Release) {
    r.released = next_release_token();
    release_launcher_ui(state, *r.released);
  }
}

}  // namespace

launcher_core::Status<std::string> add_window_steps(AppState& state) {
  LaunchStep s;
  s.name = "window";
  s.phase = LaunchPhase::Run;
  s.run = [](LaunchRun& r) -> launcher_core::Status<AppError> {
    r.followers.push_back([&r, watch = std::make_shared<GameWindowWatch>()](const SessionEvent& ev) {
      if (ev.kind == SessionEvent::Kind::Started && ev.pid > 0) watch->pid = static_cast<uint32_t>(ev.pid);
      if (ev.kind == SessionEvent::Kind::State) on_game_state(r, *watch, ev.state.kind);
    });
    return launcher_core::ok_unit();
  };
  s.finish = [](LaunchRun& r, const AppError*) {
    if (!r.state.window && !r.state.main_window) return;
    if (r.released) {
      send_main_window_op(r.state, true, *r.released);
    } else if (r.minimized || r.settings.game.refocus_on_exit) {
      send_main_window_op(r.state, false, 0);
    }
  };
  // Before "end" in the plan, so that its finish brings the window back after the record's and
  // the published end.
  return add_launch_step(state, std::move(s), LaunchPosition::before("end"));
}

}  // namespace launcher_app::services
