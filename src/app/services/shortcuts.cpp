#include "app/services/shortcuts.h"

#include "app/events.h"
#include "core/shortcut/events.h"
#include "app/logging.h"
#include "app/services/drops.h"
#include "app/services/main_window.h"
#include "app/services/worlds.h"
#include "app/start.h"
#include "app/state.h"

namespace launcher_app::services {

namespace {

constexpr std::string_view kShortcutsTarget = "launcher_app_lib::shortcuts";

using launcher_core::shortcut::PlayRequest;

PlayRequest from_queued(ShortcutRequest r) { return PlayRequest{std::move(r.instance_id), std::move(r.world)}; }

// Starts listening and emits the waiting requests from `first` on, all under the lock, so a
// later start that arrives meanwhile (and is emitted at once) never overtakes them.
std::vector<ShortcutRequest> listen_and_send(const AppState& state, PendingPlay& pending, size_t first) {
  std::lock_guard lock(pending.mutex);
  pending.listening = true;
  auto queue = std::exchange(pending.queue, {});
  for (size_t i = first; i < queue.size(); ++i) emit_shortcut_play(state, from_queued(queue[i]));
  return queue;
}

}  // namespace

void emit_shortcut_play(const AppState& state, const PlayRequest& request) {
  if (!state.events) return;
  state.events->emit(launcher_core::shortcut::ShortcutPlay{launcher_core::shortcut::PlayRequest{request.instance_id, request.world}});
}

std::optional<PlayRequest> take_pending_play(AppState& state) {
  if (!state.pending_play) return std::nullopt;
  auto queue = listen_and_send(state, *state.pending_play, 1);
  // The page listens from now on: questions about large worlds that waited go out as well.
  replay_backup_prompts(state);
  if (queue.empty()) return std::nullopt;
  return from_queued(std::move(queue.front()));
}

void forward_second_start(AppState& state, const std::vector<std::string>& args) {
  auto arg = [&](size_t i) -> std::optional<std::string_view> {
    if (i < args.size()) return std::string_view(args[i]);
    return std::nullopt;
  };
  if (args.size() > 2) {
    if (auto pack = open_mrpack_arg(arg(1), arg(2))) {
      // A page that already asked for the start's pack takes this one as a drop at once; else
      // the pack waits for its `drops_shell_ready`.
      bool page_ready = false;
      if (state.shell_pack) {
        std::lock_guard lock(state.shell_pack->mutex);
        page_ready = state.shell_pack->requested;
        if (!page_ready) state.shell_pack->file = *pack;
      }
      log_info(kShortcutsTarget, "另一次启动带来了整合包文件", {debug_field("file", pack->string())});
      if (page_ready) emit_files_reading(state, {*pack});
      send_main_window_op(state, false, 0);
      return;
    }
  }
  const std::vector<std::string> rest(args.size() > 1 ? args.begin() + 1 : args.end(), args.end());
  auto instance = flag_value(rest, "--play");
  if (!instance || !state.pending_play) {
    send_main_window_op(state, false, 0);
    return;
  }
  auto world = flag_value(rest, "--world");
  log_info(kShortcutsTarget, "启动器开着时双击了快捷方式",
           {debug_field("instance", *instance), debug_field("world", world.value_or(""))});
  PendingPlay& pending = *state.pending_play;
  {
    std::lock_guard lock(pending.mutex);
    if (pending.listening) {
      emit_shortcut_play(state, PlayRequest{*instance, world});
      return;
    }
    pending.queue.push_back({*instance, world});
  }
  // The interface is away in the tray while a game runs: bring it back; it takes the queued start
  // once it listens again.
  if (main_window_state_is_set(state)) send_main_window_op(state, false, 0);
}

void pause_shortcut_plays(AppState& state) {
  if (!state.pending_play) return;
  std::lock_guard lock(state.pending_play->mutex);
  state.pending_play->listening = false;
}

void resume_shortcut_plays(AppState& state) {
  if (!state.pending_play) return;
  listen_and_send(state, *state.pending_play, 0);
}

}  // namespace launcher_app::services
