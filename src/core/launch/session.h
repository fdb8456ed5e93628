// Game sessions: one per instance, the latest run of it, live or ended. The table is in memory
// only; `begin` refuses a second live session of the same instance or game directory. Also the
// game's state as the interface sees it, and the tracker that derives it from the game's output
// (marker phrases, crash reports) and the exit code.
#pragma once

#include <cstdint>
#include <deque>
#include <filesystem>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/jobs/cancel.h"
#include "core/local_text.h"
#include "core/json/json.h"
#include "core/launch/log_line.h"

namespace launcher_core::launch::session {

enum class GameKind { Starting, Loading, MainMenu, Connecting, InWorld, Exited, Crashed };
ORVI_JSON_ENUM(GameKind, {GameKind::Starting, "starting", " 进程已启动，窗口还没出来"},
               {GameKind::Loading, "loading", " 窗口已出来，正在加载资源"}, {GameKind::MainMenu, "mainMenu", " 主菜单"},
               {GameKind::Connecting, "connecting", " 正在连接服务器（还没确认进去了：连不上、被拒绝都会回到主菜单）"},
               {GameKind::InWorld, "inWorld", " 已进入世界（单人或多人）"}, {GameKind::Exited, "exited", " 正常退出"},
               {GameKind::Crashed, "crashed", " 崩溃退出"})

// Written as an object tagged by "kind": {"kind":"mainMenu"}, {"kind":"exited","code":0},
// {"kind":"crashed","code":-1,"crash_report":null}.
struct GameState {
  GameKind kind = GameKind::Starting;
  std::optional<int32_t> code;               // exited, crashed
  std::optional<std::string> crash_report;   // crashed
  bool operator==(const GameState&) const = default;

  static GameState of(GameKind k) { return GameState{k, std::nullopt, std::nullopt}; }
  static GameState exited(std::optional<int32_t> code) { return GameState{GameKind::Exited, code, std::nullopt}; }
  static GameState crashed(std::optional<int32_t> code, std::optional<std::string> report) {
    return GameState{GameKind::Crashed, code, std::move(report)};
  }
  bool running() const { return kind != GameKind::Exited && kind != GameKind::Crashed; }
};
void orvi_json_write(json::Writer& w, const GameState& s);
bool orvi_json_read(json::Reader& r, GameState& s);
// The label of a state in the launcher's log ("启动中", "主菜单", ...).
std::string_view state_label(GameKind k);

struct SessionSnapshot {
  std::string instance_id;
  GameState state;
  double started_at = 0;
  std::optional<std::string> error;
  std::optional<LocalText> error_text;  // the error as the interface words it
  std::optional<std::string> record_id{};
  bool operator==(const SessionSnapshot&) const = default;
};
ORVI_JSON_RECORD(SessionSnapshot, "SessionSnapshot", ORVI_FIELD(instance_id, "instanceId"),
                 ORVI_FIELD(state, "state"), ORVI_FIELD(started_at, "startedAt"),
                 ORVI_FIELD(error, "error", json::doc(" 启动前准备失败时的提示（中文人话）")),
                 ORVI_FIELD(error_text, "errorText", json::kDefault | json::kSkipIfEmpty),
                 ORVI_FIELD(record_id, "recordId",
                            json::doc(" 这一次的启动记录编号（「日志」页签据此知道哪一条是正在运行的）")))
constexpr std::string_view orvi_registry_module(const SessionSnapshot*) { return "launcher_app_lib::sessions"; }

inline constexpr size_t kSessionLogLines = 5000;

class SessionTable {
 public:
  // A new live session in state starting, replacing an ended one of the instance; none when a
  // live session has this instance id or this game directory.
  std::optional<jobs::CancelToken> begin(const std::string& instance_id, const std::filesystem::path& game_dir,
                                         double started_at);
  bool has_live_session_in(const std::filesystem::path& game_dir) const;
  std::vector<SessionSnapshot> snapshots() const;
  std::optional<SessionSnapshot> snapshot(std::string_view instance_id) const;
  // Cancels the stop token of a live session; false when the instance has none.
  bool stop(std::string_view instance_id);
  std::vector<log::LogLine> log_copy(std::string_view instance_id) const;
  // Appends a batch, keeping the last 5000 lines; false when the instance has no entry.
  bool append_log(std::string_view instance_id, const std::vector<log::LogLine>& lines);
  // Each returns the updated snapshot, none when the instance has no entry.
  std::optional<SessionSnapshot> set_record_id(std::string_view instance_id, std::string record_id);
  // A final state (exited, crashed) also ends the session.
  std::optional<SessionSnapshot> set_state(std::string_view instance_id, const GameState& state);
  std::optional<SessionSnapshot> end_failed(std::string_view instance_id, const ShownText& failure);
  // The game directories of the live sessions.
  std::vector<std::filesystem::path> live_dirs() const;

  // The table held by one caller (the self-update's last check and hand-over): no session begins
  // or changes until the hold is dropped. Only `any_live` may be asked meanwhile.
  class Hold {
   public:
    bool any_live() const;

   private:
    friend class SessionTable;
    Hold(const SessionTable& table, std::unique_lock<std::mutex> lock) : table_(&table), lock_(std::move(lock)) {}
    const SessionTable* table_;
    std::unique_lock<std::mutex> lock_;
  };
  Hold hold() const;

 private:
  struct Entry {
    std::filesystem::path game_dir;
    SessionSnapshot snapshot;
    std::deque<log::LogLine> log_lines;
    jobs::CancelToken stop_token;
    bool live = false;
  };
  mutable std::mutex mutex_;  // guards: entries_
  std::map<std::string, Entry, std::less<>> entries_;
};

// Milliseconds since the epoch as a float, whole milliseconds.
double now_millis_f64(uint64_t unix_ms);

// What the output tells of the game: state changes by marker phrases, crash markers and paths.
class StateTracker {
 public:
  const GameState& state() const { return state_; }
  bool crash_seen() const { return crash_seen_; }
  const std::optional<std::string>& crash_report() const { return crash_report_; }
  // Looks at one log line's message; the new state when it changed.
  std::optional<GameState> observe(std::string_view message);
  // The final state once the process has exited with `code`.
  GameState finish(int32_t code, bool stop_requested) const;

 private:
  GameState state_ = GameState::of(GameKind::Starting);
  bool crash_seen_ = false;
  std::optional<std::string> crash_report_;
};

}  // namespace launcher_core::launch::session
