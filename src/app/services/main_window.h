// The main window as the rest of the application sees it: bring it to the front or minimise it,
// post window work to the main thread, and the release and restore of the interface around a game
// (the lifecycle itself is app/window/lifecycle.h). None of these fails towards its caller: each
// failure is logged and the caller goes on.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "base/result.h"

namespace launcher_app {
struct AppState;
}

namespace launcher_app::services {

// Brings the main window to the front (unminimise, show, focus; each failure logged). Main thread.
void show_main_window(AppState& state);
void minimize_main_window(AppState& state);

// The launch's "window" step (run, before "log batches"): the custom title on the game's windows at
// each loading, menu or world state, the game window maximised once when its window mode asks for
// it, and at the first main menu or world the launcher window minimised or its interface released
// to the tray as `afterLaunch` says (app/services/launch_window.cpp). After the game (or a failed
// start) a released interface is rebuilt under its token; a minimised window, or any window when
// the settings ask to refocus on exit, is brought back.
launcher_core::Status<std::string> add_window_steps(AppState& state);

// Runs `step` on the main thread: at once when called there, else after what is already queued.
// When the loop has ended the step is dropped with the warning "窗口操作没有送到主线程".
void post_to_main_thread(AppState& state, std::function<void()> step);

// A fresh release token for a game session (0, 1, 2, ... per process).
std::uint64_t next_release_token();

// The game session's release of the interface (afterLaunch "release"), posted to the main thread.
void release_launcher_ui(AppState& state, std::uint64_t owner);
// The restore request: a game's exit with its token (only_if_owner), or a tray click, a shortcut
// hand-over or a sign-in (only_if_owner false). Posted to the main thread.
void send_main_window_op(AppState& state, bool only_if_owner, std::uint64_t owner);
// True while the interface is released or in transition (any thread).
bool main_window_state_is_set(const AppState& state);

// The hand-over queues (the modpack file, the shortcut starts): paused while the interface is
// gone; resumed when it is back, replaying the shortcut starts that waited.
void set_handover_listening(AppState& state, bool listening);

}  // namespace launcher_app::services
