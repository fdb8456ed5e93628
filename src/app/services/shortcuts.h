// Shortcut starts on their way to the interface (PendingPlay of the application state): taking
// the waiting requests when the interface listens, a later start of the program that names a
// shortcut's instance (pushed as "shortcut-play" while the interface listens, queued otherwise),
// and the pause while the interface is released. Every emit of a waiting request keeps the order
// in which the requests arrived.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "core/shortcut/play.h"

namespace launcher_app {
struct AppState;
}

namespace launcher_app::services {

// The icons of the shortcuts made, in the data folder (made again with a shortcut).
inline constexpr std::string_view kShortcutIconsFolder = "shortcut-icons";

// Sends "shortcut-play" with the request (a failed delivery is logged and the request dropped).
void emit_shortcut_play(const AppState& state, const launcher_core::shortcut::PlayRequest& request);

// The interface listens from now on: returns the oldest waiting request and emits the others as
// "shortcut-play" in order before returning.
std::optional<launcher_core::shortcut::PlayRequest> take_pending_play(AppState& state);

// A later start of the program, its arguments with the program path first: a modpack file
// ("--open-mrpack <file>") is handed to the pack hand-over and brings the window forward;
// "--play <id> [--world <folder>]" is emitted at once while the interface listens, queued
// otherwise (and an interface released to the tray is brought back to take it); anything else
// brings the window forward.
void forward_second_start(AppState& state, const std::vector<std::string>& args);

// The interface is being released: requests wait for the rebuilt one.
void pause_shortcut_plays(AppState& state);
// The release failed: the interface listens again and gets every waiting request, in order.
void resume_shortcut_plays(AppState& state);

}  // namespace launcher_app::services
