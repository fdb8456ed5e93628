#include "app/services/left_games.h"

#include <mutex>
#include <thread>

#include "app/events.h"
#include "app/logging.h"
#include "core/fs/remove_tree.h"
#include "app/services/launch_job.h"
#include "app/services/records.h"
#include "app/services/sessions.h"
#include "core/launch/left_games.h"
#include "core/launch/record/events.h"
#include "core/launch/record/store.h"
#include "base/thread_start.h"
#include "platform/process_watch.h"

namespace launcher_app::services {

namespace stdfs = std::filesystem;
namespace launch = launcher_core::launch;
namespace proc = launcher_platform::process;
namespace record = launcher_core::launch::record;

namespace {

constexpr std::string_view kLeftGamesTarget = "launcher_app_lib::game";

// One change of the notes' file at a time (several games may be left at one quit).
std::mutex& left_notes_mutex() {
  static std::mutex m;  // guards: the notes' file
  return m;
}

void change_left_notes(const AppState& state, const std::function<void(std::vector<launch::LeftGame>&)>& change) {
  if (state.data_dir.empty()) return;
  std::lock_guard lock(left_notes_mutex());
  const stdfs::path path = launch::left_games_path(state.data_dir);
  auto games = launch::read_left_games(path);
  change(games);
  if (!launch::write_left_games(path, games)) log_warn(kLeftGamesTarget, "记不下继续运行的游戏", {debug_field("path", path.string())});
}

// Only the launcher's own per-launch folders are removed: the notes' file may have been written by
// another program. A game's folder in a temporary folder this start does not trust stays (the game
// itself counted all the same while it ran).
void remove_left_folder(const launch::LeftGame& game) {
  const auto own = launch::own_launch_folder(game.folder, game.temp_dir);
  if (!own) {
    if (!game.folder.empty())
      log_info(kLeftGamesTarget, "留下的游戏文件夹不是启动器能确认的自己的文件夹，没有删除", {debug_field("folder", game.folder)});
    return;
  }
  // Never through a link nor into a mount inside: a game could have mounted or linked anything there.
  (void)launcher_core::fs::remove_tree(*own, {.within = own->parent_path(), .stopping = {}});
}

void forget_left_game(const AppState& state, const launch::LeftGame& game) {
  remove_left_folder(game);
  change_left_notes(state, [&](std::vector<launch::LeftGame>& games) {
    std::erase_if(games, [&](const launch::LeftGame& g) { return g.pid == game.pid && g.start_ticks == game.start_ticks; });
  });
}

// Follows a found game until it ends (or the launcher ends, which leaves it noted).
void watch_left_game(AppState& state, launch::LeftGame game, launcher_core::jobs::CancelToken stop) {
  auto end_watch = std::make_shared<proc::ProcessEndWatch>(game.pid, game.start_ticks);
  const uint64_t woken = state.sessions->leaving.on_cancel([end_watch] { end_watch->wake(); });
  const uint64_t stopped = stop.on_cancel([game] {
    if (launch::still_running(game)) proc::kill_process_tree(game.pid);
  });
  AppState* app = &state;
  auto started = launcher_core::start_thread("left-game-watch", [app, game, end_watch, stop, woken, stopped]() mutable {
    const bool ended = end_watch->wait();
    stop.remove_callback(stopped);
    app->sessions->leaving.remove_callback(woken);
    if (!ended) return;
    log_info(kLeftGamesTarget, "之前留下的游戏已结束", {{"instance", game.instance_id}, {"pid", std::to_string(game.pid)}});
    // Ended by the player's stop: its record says so (one that ended by itself stays as the game
    // left it, and lists as interrupted).
    if (stop.is_cancelled() && game.record_id) {
      if (auto dir = record_game_dir(*app, game.instance_id))
        record::end_running_record(*dir, *game.record_id, record::LaunchOutcome::Stopped, launch_clock(*app).now_unix_ms());
    }
    forget_left_game(*app, game);
    update_session(*app, game.instance_id, launch::session::GameState::exited(std::nullopt));
    if (game.record_id && app->events) app->events->emit(launch::record::LaunchRecordSaved{game.instance_id, *game.record_id});
  });
  if (!started) {
    // Not followed: the game stays noted, and the next start looks at it again.
    stop.remove_callback(stopped);
    state.sessions->leaving.remove_callback(woken);
    return;
  }
  state.sessions->add_watcher(std::move(started).value());
}

}  // namespace

void note_left_game(AppState& state, const std::string& instance_id, const std::optional<std::string>& record_id,
                    int pid, const stdfs::path& game_dir, const stdfs::path& folder,
                    const launch::session::GameState& last_state) {
  auto snap = state.sessions ? state.sessions->table.snapshot(instance_id) : std::nullopt;
  auto note = launch::note_left_game(instance_id, record_id, pid, game_dir.string(), folder.string(),
                                     snap ? snap->started_at : 0, last_state);
  if (!note) return;
  change_left_notes(state, [&](std::vector<launch::LeftGame>& games) {
    std::erase_if(games, [&](const launch::LeftGame& g) { return g.instance_id == instance_id; });
    games.push_back(std::move(*note));
  });
}

void drop_left_game_note(AppState& state, const std::string& instance_id, int pid) {
  change_left_notes(state, [&](std::vector<launch::LeftGame>& games) {
    std::erase_if(games, [&](const launch::LeftGame& g) { return g.instance_id == instance_id && g.pid == pid; });
  });
}

void find_left_games(AppState& state) {
  if (!state.sessions || state.data_dir.empty()) return;
  const auto noted = [&] {
    std::lock_guard lock(left_notes_mutex());
    return launch::read_left_games(launch::left_games_path(state.data_dir));
  }();
  for (const auto& game : noted) {
    if (!launch::still_running(game)) {
      log_info(kLeftGamesTarget, "之前留下的游戏已不在运行", {{"instance", game.instance_id}, {"pid", std::to_string(game.pid)}});
      forget_left_game(state, game);
      continue;
    }
    auto stop = state.sessions->table.begin(game.instance_id, game.game_dir, game.started_at);
    if (!stop) {
      forget_left_game(state, game);
      continue;
    }
    if (game.record_id) state.sessions->table.set_record_id(game.instance_id, *game.record_id);
    update_session(state, game.instance_id, game.state.running() ? game.state : launch::session::GameState::of(launch::session::GameKind::Starting));
    log_info(kLeftGamesTarget, "找到之前留下、仍在运行的游戏", {{"instance", game.instance_id}, {"pid", std::to_string(game.pid)}});
    watch_left_game(state, game, *stop);
  }
}

}  // namespace launcher_app::services
