/*
 * Keeps the table of launches and works out a game's state from what it prints. SessionTable holds
 * one entry per instance id behind a single mutex: begin() claims the id and its game directory
 * and hands out a stop token, and set_state() or end_failed() releases the claim. An ended entry
 * stays readable, log included, until the next begin() for that id replaces it. StateTracker is
 * separate and takes no lock: observe() is fed each message in order, and finish() then weighs the
 * exit code against the crash notices seen. GameState also gets its JSON form here.
 */
#include "core/launch/session.h"

#include "core/jobs/turns.h"

namespace launcher_core::launch::session {

void orvi_json_write(json::Writer& w, const GameState& s) {
  w.begin_object();
  w.key("kind");
  json::write_value(w, s.kind);
  // The keys depend on the kind: a running state has only "kind", an exit adds "code", and a crash
  // adds "code" and "crash_report".
  if (s.kind == GameKind::Exited || s.kind == GameKind::Crashed) {
    w.key("code");
    json::write_value(w, s.code);
  }
  if (s.kind == GameKind::Crashed) {
    w.key("crash_report");
    json::write_value(w, s.crash_report);
  }
  w.end_object();
}

bool orvi_json_read(json::Reader& r, GameState& s) {
  // Reset first, so that a reused object does not keep an old code or report path when the input
  // lacks those keys. The reader takes the keys in any order and skips unknown ones.
  s = GameState{};
  return json::read_object(r, "a game state", [&](std::string_view key) {
    if (key == "kind") return json::read_value(r, s.kind);
    if (key == "code") return json::read_value(r, s.code);
    if (key == "crash_report") return json::read_value(r, s.crash_report);
    return r.skip_value();
  });
}

std::string_view state_label(GameKind k) {
  switch (k) {
    case GameKind::Starting: return "启动中";
    case GameKind::Loading: return "加载中";
    case GameKind::MainMenu: return "主菜单";
    case GameKind::Connecting: return "正在连接服务器";
    case GameKind::InWorld: return "已进入世界";
    case GameKind::Exited: return "已退出";
    case GameKind::Crashed: return "已崩溃";
  }
  // Reached only by a value outside the enumerators. The switch has no default, so compilers can
  // warn when a new kind lacks its label.
  return "";
}

// Refuses when a live session has the same id or the same game directory, so two instances that
// share a folder cannot run together. The test and the insertion happen under one lock, so of two
// simultaneous calls only one can win.
std::optional<jobs::CancelToken> SessionTable::begin(const std::string& instance_id,
                                                     const std::filesystem::path& game_dir, double started_at) {
  std::lock_guard lock(mutex_);
  for (const auto& [id, entry] : entries_) {
    if (!entry.live) continue;
    if (jobs::same_game_dir(entry.game_dir, game_dir) || id == instance_id) return std::nullopt;
  }
  Entry entry;
  entry.game_dir = game_dir;
  entry.snapshot = SessionSnapshot{instance_id, GameState::of(GameKind::Starting), started_at, std::nullopt, std::nullopt};
  entry.live = true;
  // Copied before the entry is moved into the table. The copies share one cancel state, which is
  // how stop() reaches the launch holding this one.
  jobs::CancelToken token = entry.stop_token;
  // Replaces an ended entry of the same id, and its old log and error go with it.
  entries_.insert_or_assign(instance_id, std::move(entry));
  return token;
}

bool SessionTable::has_live_session_in(const std::filesystem::path& game_dir) const {
  std::lock_guard lock(mutex_);
  for (const auto& [id, entry] : entries_) {
    if (entry.live && jobs::same_game_dir(entry.game_dir, game_dir)) return true;
  }
  return false;
}

std::vector<SessionSnapshot> SessionTable::snapshots() const {
  std::lock_guard lock(mutex_);
  std::vector<SessionSnapshot> out;
  out.reserve(entries_.size());
  for (const auto& [id, entry] : entries_) out.push_back(entry.snapshot);
  return out;
}

std::optional<SessionSnapshot> SessionTable::snapshot(std::string_view instance_id) const {
  std::lock_guard lock(mutex_);
  auto it = entries_.find(instance_id);
  if (it == entries_.end()) return std::nullopt;
  return it->second.snapshot;
}

// True means that the stop was requested, not that the game has ended: the entry stays live until
// a final state is set. An unknown or already ended session gives false.
bool SessionTable::stop(std::string_view instance_id) {
  jobs::CancelToken token;
  {
    std::lock_guard lock(mutex_);
    auto it = entries_.find(instance_id);
    if (it == entries_.end() || !it->second.live) return false;
    token = it->second.stop_token;
  }
  // Outside the table lock: the token's callbacks reach the launch's job.
  token.cancel();
  return true;
}

std::vector<log::LogLine> SessionTable::log_copy(std::string_view instance_id) const {
  std::lock_guard lock(mutex_);
  auto it = entries_.find(instance_id);
  if (it == entries_.end()) return {};
  return {it->second.log_lines.begin(), it->second.log_lines.end()};
}

bool SessionTable::append_log(std::string_view instance_id, const std::vector<log::LogLine>& lines) {
  std::lock_guard lock(mutex_);
  auto it = entries_.find(instance_id);
  if (it == entries_.end()) return false;
  // Only the newest kSessionLogLines lines are kept. A batch larger than that pushes out the whole
  // older log and its own first lines. Ended sessions still accept lines, as only the existence of
  // the entry is tested.
  auto& log = it->second.log_lines;
  log.insert(log.end(), lines.begin(), lines.end());
  while (log.size() > kSessionLogLines) log.pop_front();
  return true;
}

std::optional<SessionSnapshot> SessionTable::set_record_id(std::string_view instance_id, std::string record_id) {
  std::lock_guard lock(mutex_);
  auto it = entries_.find(instance_id);
  if (it == entries_.end()) return std::nullopt;
  it->second.snapshot.record_id = std::move(record_id);
  return it->second.snapshot;
}

std::optional<SessionSnapshot> SessionTable::set_state(std::string_view instance_id, const GameState& state) {
  std::lock_guard lock(mutex_);
  auto it = entries_.find(instance_id);
  if (it == entries_.end()) return std::nullopt;
  it->second.snapshot.state = state;
  // Goes one way only: a running state set later does not make an ended session live again. From
  // here on begin() accepts this id and directory.
  if (!state.running()) it->second.live = false;
  return it->second.snapshot;
}

// Ends a launch through a failure instead of an exit code: the state becomes exited without a
// code, and the failure is stored in both its forms.
std::optional<SessionSnapshot> SessionTable::end_failed(std::string_view instance_id, const ShownText& failure) {
  std::lock_guard lock(mutex_);
  auto it = entries_.find(instance_id);
  if (it == entries_.end()) return std::nullopt;
  it->second.live = false;
  it->second.snapshot.state = GameState::exited(std::nullopt);
  it->second.snapshot.error = failure.words;
  it->second.snapshot.error_text = failure.text;
  return it->second.snapshot;
}

std::vector<std::filesystem::path> SessionTable::live_dirs() const {
  std::lock_guard lock(mutex_);
  std::vector<std::filesystem::path> out;
  for (const auto& [id, entry] : entries_) {
    if (entry.live) out.push_back(entry.game_dir);
  }
  return out;
}

// The lock taken here is handed to the Hold, so a caller can check any_live() and act on the
// answer before begin() can add a session. The table must outlive the Hold.
SessionTable::Hold SessionTable::hold() const { return Hold(*this, std::unique_lock(mutex_)); }

bool SessionTable::Hold::any_live() const {
  // Takes no lock of its own and relies on the one passed in by hold().
  for (const auto& [id, entry] : table_->entries_)
    if (entry.live) return true;
  return false;
}

// Exact up to 2^53 (9007199254740992) milliseconds; larger values would be rounded.
double now_millis_f64(uint64_t unix_ms) { return static_cast<double>(unix_ms); }

namespace {

struct Transition {
  GameKind from;
  std::string_view phrase;
  GameKind to;
};
// Searched from the top, and the first row that fits the current state and the message wins. Rows
// may skip stages, so a log without any loading line still gets from Starting to the main menu. No
// row leads to Exited or Crashed, which come from finish(). A phrase without a row for the current
// state is ignored, such as "Connecting to " while in a world.
constexpr Transition kTransitions[] = {
    {GameKind::Starting, "Setting user:", GameKind::Loading},
    {GameKind::Starting, "Backend library:", GameKind::Loading},
    {GameKind::Starting, "LWJGL Version", GameKind::Loading},
    {GameKind::Starting, "Sound engine started", GameKind::MainMenu},
    {GameKind::Starting, "logged in with entity id", GameKind::InWorld},
    {GameKind::Starting, "Connecting to ", GameKind::Connecting},
    {GameKind::Loading, "Sound engine started", GameKind::MainMenu},
    {GameKind::Loading, "logged in with entity id", GameKind::InWorld},
    {GameKind::Loading, "Connecting to ", GameKind::Connecting},
    {GameKind::MainMenu, "logged in with entity id", GameKind::InWorld},
    {GameKind::MainMenu, "Connecting to ", GameKind::Connecting},
    {GameKind::Connecting, "logged in with entity id", GameKind::InWorld},
    {GameKind::Connecting, "[CHAT]", GameKind::InWorld},
    {GameKind::Connecting, "Couldn't connect to server", GameKind::MainMenu},
    {GameKind::Connecting, "Client disconnected with reason", GameKind::MainMenu},
    {GameKind::InWorld, "Stopping server", GameKind::MainMenu},
    {GameKind::InWorld, "Stopping singleplayer server", GameKind::MainMenu},
    {GameKind::InWorld, "Client disconnected with reason", GameKind::MainMenu},
};

// The casts matter for UTF-8 text: bytes above 0x7F can be negative as char, and isspace() is
// undefined for those.
std::string trim_copy(std::string_view s) {
  while (!s.empty() && std::isspace(static_cast<unsigned char>(s.front()))) s.remove_prefix(1);
  while (!s.empty() && std::isspace(static_cast<unsigned char>(s.back()))) s.remove_suffix(1);
  return std::string(s);
}

}  // namespace

// Crash notices are only remembered and do not change the state by themselves; the result is set
// only when a row of the table applies.
std::optional<GameState> StateTracker::observe(std::string_view message) {
  if (message.find("---- Minecraft Crash Report ----") != std::string_view::npos ||
      message.find("#@!@# Game crashed!") != std::string_view::npos) {
    crash_seen_ = true;
  }
  for (std::string_view marker : {std::string_view("This crash report has been saved to:"),
                                  std::string_view("Crash report saved to:")}) {
    auto at = message.find(marker);
    if (at == std::string_view::npos) continue;
    std::string path = trim_copy(message.substr(at + marker.size()));
    // The marker may stand between the text and the path: " #@!@# /g/c.txt" is trimmed, loses the
    // five characters of "#@!@#" and is trimmed again to "/g/c.txt". A later report notice
    // overwrites the path of an earlier one.
    std::string_view rest = path;
    while (rest.starts_with("#@!@#")) rest.remove_prefix(5);
    crash_report_ = trim_copy(rest);
    crash_seen_ = true;
    break;
  }
  for (const auto& t : kTransitions) {
    if (t.from == state_.kind && message.find(t.phrase) != std::string_view::npos) {
      // At most one step per message, so a line that also contains the phrase of the next stage
      // does not advance twice.
      state_ = GameState::of(t.to);
      return state_;
    }
  }
  return std::nullopt;
}

GameState StateTracker::finish(int32_t code, bool stop_requested) const {
  // A requested stop outranks everything, so a killed game with code 137 is exited(137) even after
  // a crash notice. Without a stop, code 0 after a notice is still a crash, and so is code 1
  // without any notice, then with no report path.
  if (stop_requested) return GameState::exited(code);
  if (code == 0 && !crash_seen_) return GameState::exited(0);
  return GameState::crashed(code, crash_report_);
}

}  // namespace launcher_core::launch::session
