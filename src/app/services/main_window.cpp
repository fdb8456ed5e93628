/*
 * Carries window requests from the rest of the application to the main window and its lifecycle.
 * Release and restore go through post_to_main_thread and look up the lifecycle only when their
 * step runs, while the show and minimise functions act directly on the calling thread. The owner
 * token passed along ties a restore to the release made for the same game. Pausing or resuming the
 * hand-over sets the listening flags and, on resuming, sends out what waited.
 */
#include "app/services/main_window.h"

#include <atomic>
#include <utility>

#include "app/events.h"
#include "core/shortcut/events.h"
#include "app/logging.h"
#include "app/main_thread.h"
#include "app/services/sessions.h"
#include "app/services/worlds.h"
#include "app/window/shell_window.h"
#include "app/start.h"
#include "app/state.h"
#include "app/window/lifecycle.h"

namespace launcher_app::services {

namespace {

constexpr std::string_view kWindowTarget = "launcher_app_lib::window";

// Atomic, so sessions starting on different threads cannot draw the same token.
std::atomic<std::uint64_t> g_release_tokens{0};

}  // namespace

void show_main_window(AppState& state) {
  const auto window = state.window;
  if (!window || !window->present()) {
    log_error(kWindowTarget, "找不到主窗口");
    return;
  }
  // Each request is made whatever became of the one before.
  const std::pair<launcher_core::Status<std::string>, const char*> steps[] = {
      {window->unminimize(), "取消最小化"},
      {window->show(), "显示"},
      {window->focus(), "聚焦"},
  };
  // The three requests were already made, in the order written, while the array was filled; this
  // loop only logs those that failed.
  for (const auto& [status, action] : steps) {
    if (!status) log_warn(kWindowTarget, "主窗口操作失败", {debug_field("error", status.error()), {"action", action}});
  }
}

void minimize_main_window(AppState& state) {
  const auto window = state.window;
  if (!window || !window->present()) return;
  if (auto r = window->minimize(); !r) log_warn(kWindowTarget, "最小化主窗口失败", {debug_field("error", r.error())});
}

void post_to_main_thread(AppState& state, std::function<void()> step) {
  const auto main = state.main_thread;
  // Run inside the call, the step overtakes steps still queued and runs under whatever locks the
  // caller holds.
  if (main && main->on_main_thread()) {
    step();
    return;
  }
  if (!main || !main->post(std::move(step))) {
    log_warn(kWindowTarget, "窗口操作没有送到主线程", {{"error", "主线程的事件循环已经结束"}});
  }
}

std::uint64_t next_release_token() { return g_release_tokens.fetch_add(1); }

void release_launcher_ui(AppState& state, std::uint64_t owner) {
  post_to_main_thread(state, [&state, owner] {
    if (auto lifecycle = state.main_window) lifecycle->release(owner);
  });
}

void send_main_window_op(AppState& state, bool only_if_owner, std::uint64_t owner) {
  post_to_main_thread(state, [&state, only_if_owner, owner] {
    if (auto lifecycle = state.main_window) {
      // The lifecycle decides by token. Without a lifecycle, a game's exit does nothing, while a
      // tray click still shows the window.
      lifecycle->restore(only_if_owner, owner);
    } else if (!only_if_owner) {
      show_main_window(state);
    }
  });
}

bool main_window_state_is_set(const AppState& state) {
  const auto lifecycle = state.main_window;
  return lifecycle && lifecycle->state_is_set();
}

void set_handover_listening(AppState& state, bool listening) {
  if (auto pack = state.shell_pack) {
    std::lock_guard lock(pack->mutex);
    pack->requested = listening;
  }
  const auto play = state.pending_play;
  if (!play) return;
  {
    // Held across the flag, the replay and the clearing, so a request queued under this mutex
    // cannot slip in between and be cleared without having been sent.
    std::lock_guard lock(play->mutex);
    play->listening = listening;
    // The queue is left as it is here, so waiting requests last until a later resume.
    if (!listening || !state.events) return;
    for (const auto& request : play->queue) {
      state.events->emit(launcher_core::shortcut::ShortcutPlay{launcher_core::shortcut::PlayRequest{request.instance_id, request.world}});
    }
    // Emptied once sent, or the next resume would start the same games again.
    play->queue.clear();
  }
  // Questions about large worlds that waited while no page listened go out now too.
  replay_backup_prompts(state);
}

}  // namespace launcher_app::services
