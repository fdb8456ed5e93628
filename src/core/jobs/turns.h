// Game-directory turns: work that rewrites files in a game directory (content installs, world
// maps, dropped files, world backups, start-up recovery) first takes the directory's turn, a lock
// with one holder handed to waiters first come, first served. A job that has to wait shows a
// queue step and gives up its place when cancelled. Waiting can be blocking or by callback (a
// waiting job then occupies no thread).
#pragma once

#include <cstdint>
#include <deque>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <unordered_map>

namespace launcher_core::jobs {

class JobHandle;
class TurnLock;

inline constexpr std::string_view kTurnQueueStep = "排队中：等同一个游戏目录前面的事做完";

// Holding the turn; dropping it hands the turn to the longest waiter.
class TurnGuard {
 public:
  TurnGuard() = default;
  explicit TurnGuard(std::shared_ptr<TurnLock> lock) : lock_(std::move(lock)) {}
  TurnGuard(TurnGuard&&) noexcept = default;
  TurnGuard& operator=(TurnGuard&& o) noexcept;
  ~TurnGuard() { reset(); }
  void reset();
  bool holds() const { return lock_ != nullptr; }

 private:
  std::shared_ptr<TurnLock> lock_;
};

class TurnLock : public std::enable_shared_from_this<TurnLock> {
 public:
  static std::shared_ptr<TurnLock> create() { return std::shared_ptr<TurnLock>(new TurnLock()); }

  // Takes the turn when free; otherwise busy (nullopt) without joining the queue.
  std::optional<TurnGuard> try_lock();
  // Waits for the turn on this thread.
  TurnGuard lock();
  // Joins the queue; `granted` runs with the guard when the turn comes (at once when free, else
  // on the thread that releases the turn). Returns a ticket for `leave`.
  uint64_t enqueue(std::function<void(TurnGuard)> granted);
  // Leaves the queue; false when the ticket was already served (or never queued).
  bool leave(uint64_t ticket);
  size_t waiting() const;

 private:
  friend class TurnGuard;
  TurnLock() = default;
  void release();

  struct Waiter {
    uint64_t ticket;
    std::function<void(TurnGuard)> granted;
  };
  mutable std::mutex mutex_;  // guards: held_, next_ticket_, queue_
  bool held_ = false;
  uint64_t next_ticket_ = 1;
  std::deque<Waiter> queue_;
};

class GameDirTurns {
 public:
  // The turn lock of a game directory: keyed by its canonical path (or the path as given when it
  // cannot be canonicalised), compared component by component.
  std::shared_ptr<TurnLock> get(const std::filesystem::path& game_dir);
  // Waits for the turn (start-up recovery, content changes made inside a command).
  TurnGuard lock(const std::filesystem::path& game_dir);
  // The turn for a job: none when the job is cancelled before the turn comes. A job that has to
  // wait logs it and shows the queue step.
  std::optional<TurnGuard> take(const std::filesystem::path& game_dir, JobHandle& job);
  // The same without holding a thread: `done` runs once, with the guard or with none when the
  // job was cancelled first.
  void take_async(const std::filesystem::path& game_dir, JobHandle& job,
                  std::function<void(std::optional<TurnGuard>)> done);
  size_t size() const;

 private:
  mutable std::mutex mutex_;  // guards: locks_
  std::unordered_map<std::string, std::shared_ptr<TurnLock>> locks_;
};

// The key under which a game directory's turn is kept.
std::string game_dir_key(const std::filesystem::path& game_dir);
// Whether two game-directory paths name the same directory, compared component by component.
bool same_game_dir(const std::filesystem::path& a, const std::filesystem::path& b);
// Whether an active game session uses this directory (the running-game check).
bool dir_has_running_game(std::span<const std::filesystem::path> active_session_dirs,
                          const std::filesystem::path& game_dir);

}  // namespace launcher_core::jobs
