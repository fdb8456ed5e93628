/*
 * Passes a directory's turn between waiters and keeps one lock per normalised path. A TurnGuard
 * stands for the held turn: dropping it calls release(), which pops the oldest waiter and runs its
 * callback with a fresh guard on the releasing thread. The blocking calls are built on the
 * callback ones, with a condition variable between them. Callbacks run after mutex_ is unlocked,
 * so a callback may drop its guard or queue again without blocking on that mutex.
 */
#include "core/jobs/turns.h"

#include <algorithm>
#include <condition_variable>

#include "core/jobs/detail.h"
#include "core/jobs/job_center.h"

namespace launcher_core::jobs {

TurnGuard& TurnGuard::operator=(TurnGuard&& o) noexcept {
  if (this != &o) {
    // The turn held so far is passed on before the new one is taken over; a plain member move
    // would drop the pointer without calling release().
    reset();
    lock_ = std::move(o.lock_);
  }
  return *this;
}

void TurnGuard::reset() {
  // Emptying lock_ first makes a repeated reset, or the destructor after it, do nothing. The local
  // `l` keeps the lock alive until release() has returned.
  if (auto l = std::move(lock_)) l->release();
}

std::optional<TurnGuard> TurnLock::try_lock() {
  std::lock_guard lock(mutex_);
  if (held_) return std::nullopt;
  held_ = true;
  return TurnGuard(shared_from_this());
}

uint64_t TurnLock::enqueue(std::function<void(TurnGuard)> granted) {
  uint64_t ticket;
  {
    std::lock_guard lock(mutex_);
    ticket = next_ticket_++;
    if (held_) {
      queue_.push_back({ticket, std::move(granted)});
      return ticket;
    }
    held_ = true;
  }
  granted(TurnGuard(shared_from_this()));
  return ticket;
}

bool TurnLock::leave(uint64_t ticket) {
  std::lock_guard lock(mutex_);
  auto it = std::find_if(queue_.begin(), queue_.end(),
                         [&](const Waiter& w) { return w.ticket == ticket; });
  if (it == queue_.end()) return false;
  queue_.erase(it);
  return true;
}

size_t TurnLock::waiting() const {
  std::lock_guard lock(mutex_);
  return queue_.size();
}

void TurnLock::release() {
  Waiter next;
  {
    std::lock_guard lock(mutex_);
    if (queue_.empty()) {
      held_ = false;
      return;
    }
    // held_ stays true while the turn goes from holder to waiter, so a try_lock() at this moment
    // still sees the lock as busy and cannot overtake the queue.
    next = std::move(queue_.front());
    queue_.pop_front();
  }
  next.granted(TurnGuard(shared_from_this()));
}

// Blocks until the callback has stored a guard. The turn is not recursive: a thread that already
// holds it and calls this waits for itself.
TurnGuard TurnLock::lock() {
  struct Wait {
    std::mutex m;  // guards: guard
    std::condition_variable cv;
    std::optional<TurnGuard> guard;
  };
  auto w = std::make_shared<Wait>();
  enqueue([w](TurnGuard g) {
    {
      std::lock_guard l(w->m);
      w->guard = std::move(g);
    }
    w->cv.notify_all();
  });
  std::unique_lock l(w->m);
  w->cv.wait(l, [&] { return w->guard.has_value(); });
  return std::move(*w->guard);
}

std::string game_dir_key(const std::filesystem::path& game_dir) {
  std::error_code ec;
  auto canon = std::filesystem::canonical(game_dir, ec);
  // A path that cannot be resolved, such as a directory not created yet, is only normalised as
  // text: "a/b/../c/" becomes "a/c". The trailing slash is removed below, but a lone "/" stays.
  std::string text = ec ? game_dir.generic_string() : canon.generic_string();
  std::replace(text.begin(), text.end(), '\\', '/');
  auto normal = std::filesystem::path(text).lexically_normal().generic_string();
  while (normal.size() > 1 && normal.back() == '/') normal.pop_back();
  return normal;
}

bool same_game_dir(const std::filesystem::path& a, const std::filesystem::path& b) {
  return game_dir_key(a) == game_dir_key(b);
}

bool dir_has_running_game(std::span<const std::filesystem::path> active_session_dirs,
                          const std::filesystem::path& game_dir) {
  auto key = game_dir_key(game_dir);
  return std::any_of(active_session_dirs.begin(), active_session_dirs.end(),
                     [&](const auto& d) { return game_dir_key(d) == key; });
}

std::shared_ptr<TurnLock> GameDirTurns::get(const std::filesystem::path& game_dir) {
  auto key = game_dir_key(game_dir);
  std::lock_guard lock(mutex_);
  // A new key gets an empty slot that is filled under the same mutex, so two callers asking at
  // once share one lock.
  auto& slot = locks_[key];
  if (!slot) slot = TurnLock::create();
  return slot;
}

TurnGuard GameDirTurns::lock(const std::filesystem::path& game_dir) { return get(game_dir)->lock(); }

size_t GameDirTurns::size() const {
  std::lock_guard lock(mutex_);
  return locks_.size();
}

namespace {

// One wait for a turn that a cancellation may end first; `finish` runs exactly once.
struct TurnWait {
  std::mutex m;  // guards: done
  bool done = false;
  std::function<void(std::optional<TurnGuard>)> finish;

  bool claim() {
    std::lock_guard l(m);
    if (done) return false;
    done = true;
    return true;
  }
  // Called once, by the side that claimed the wait.
  void complete(std::optional<TurnGuard> g) {
    auto f = std::move(finish);
    finish = nullptr;
    f(std::move(g));
  }
};

void announce_queue(JobHandle& job) {
  detail::log_info("游戏目录上有别的事在做，排队", {{"job", job.id()}});
  job.begin_step(ShownText(std::string(kTurnQueueStep), local_text("jobText.step.queued")));
}

}  // namespace

void GameDirTurns::take_async(const std::filesystem::path& game_dir, JobHandle& job,
                              std::function<void(std::optional<TurnGuard>)> done) {
  CancelToken token = job.cancel_token();
  if (token.is_cancelled()) return done(std::nullopt);
  auto lock = get(game_dir);
  if (auto g = lock->try_lock()) return done(std::move(*g));
  announce_queue(job);

  auto wait = std::make_shared<TurnWait>();
  wait->finish = std::move(done);
  auto ticket = std::make_shared<std::atomic<uint64_t>>(0);
  auto cb_id = std::make_shared<std::atomic<uint64_t>>(0);
  uint64_t t = lock->enqueue([wait, token, cb_id](TurnGuard g) {
    // A cancellation that arrives together with the turn wins; the turn then passes on.
    if (token.is_cancelled()) {
      if (wait->claim()) wait->complete(std::nullopt);
      // Returning destroys `g`, and its destructor hands the turn to the next waiter.
      return;
    }
    if (!wait->claim()) return;
    token.remove_callback(cb_id->load());
    wait->complete(std::move(g));
  });
  ticket->store(t);
  // A weak pointer, so the callback registered with the token does not keep the lock alive.
  std::weak_ptr<TurnLock> weak = lock;
  cb_id->store(token.on_cancel([wait, weak, ticket] {
    auto l = weak.lock();
    // leave() returns false once release() has popped this waiter; the granted callback then
    // settles the wait instead.
    if (l && l->leave(ticket->load()) && wait->claim()) wait->complete(std::nullopt);
  }));
}

std::optional<TurnGuard> GameDirTurns::take(const std::filesystem::path& game_dir,
                                            JobHandle& job) {
  struct Result {
    std::mutex m;  // guards: ready, guard
    std::condition_variable cv;
    bool ready = false;
    std::optional<TurnGuard> guard;
  };
  auto r = std::make_shared<Result>();
  take_async(game_dir, job, [r](std::optional<TurnGuard> g) {
    {
      std::lock_guard l(r->m);
      r->guard = std::move(g);
      r->ready = true;
    }
    r->cv.notify_all();
  });
  // take_async may already have called back on this thread; `ready` is then set and the wait ends
  // at once.
  std::unique_lock l(r->m);
  r->cv.wait(l, [&] { return r->ready; });
  return std::move(r->guard);
}

}  // namespace launcher_core::jobs
