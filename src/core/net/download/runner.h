// The runner of one batch: the batch's coroutines run on one io_context, driven by the thread
// that called `download_all`. The runner gives them what they wait for without holding a thread:
// blocking work on the blocking pool, back-off sleeps, semaphore permits, the job's pause, and the
// completion of work done on other threads (the transfer loops). Every wait ends early when the
// batch's cancellation token fires (the token's callback is brought onto the batch's thread).
// Blocking work that throws, or that a stopping pool drops, ends its wait as a failure; it never
// ends the process.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <type_traits>

#include "base/asio.h"
#include "base/dropped_work.h"
#include "base/log.h"
#include "core/barrier.h"
#include "core/jobs/cancel.h"
#include "core/jobs/pause_signal.h"
#include "core/net/async_semaphore.h"
#include "core/net/download/hooks.h"

namespace launcher_core::net::download {

namespace asio = boost::asio;

class Runner {
 public:
  Runner(asio::io_context& io, jobs::CancelToken cancel, const EngineHooks& hooks);
  ~Runner();
  Runner(const Runner&) = delete;
  Runner& operator=(const Runner&) = delete;

  asio::io_context& io() { return io_; }
  const jobs::CancelToken& cancel() const { return cancel_; }
  bool cancelled() const { return cancel_.is_cancelled(); }
  const EngineHooks& hooks() const { return hooks_; }

  // Registers work to run on the batch's thread when the token fires; `forget` withdraws it.
  uint64_t on_cancel(std::function<void()> fn);
  void forget(uint64_t id);

  // Awaits an operation that completes on any thread: `start` receives the function to call
  // exactly once with the result. (Not a coroutine itself: `start` is moved into the operation.)
  template <class T, class Start>
  asio::awaitable<T> completion(Start&& start_fn) {
    auto ex = io_.get_executor();
    auto start = std::make_shared<std::decay_t<Start>>(std::forward<Start>(start_fn));
    return asio::async_initiate<const asio::use_awaitable_t<>&, void(T)>(
        [ex, start](auto handler) {
          auto h = std::make_shared<decltype(handler)>(std::move(handler));
          (*start)([ex, h](T value) {
            asio::post(ex, [h, v = std::make_shared<T>(std::move(value))]() { (*h)(std::move(*v)); });
          });
        },
        asio::use_awaitable);
  }

  // Runs `fn` on the blocking pool as one step of the batch's work and resumes here with its
  // value, or with the step's fault (`barrier::step`: `place` is the test build's seam, what `fn`
  // throws is logged as `message` at `level` under `target`, none for an empty `message`). Work the
  // pool drops unstarted, or refuses, is the step's fault too ("后台任务在结束前被取消"): the wait
  // always ends, and nothing `fn` throws reaches the pool's thread.
  // (Callers pass a named callable: GCC 12 may destroy a temporary inside a co_await twice.)
  template <class F>
  auto blocking_step(std::string_view place, log::Level level, std::string_view target, std::string_view message,
                     F&& fn) {
    using Out = decltype(barrier::step(place, level, target, message, std::declval<std::decay_t<F>&>()));
    struct Work {
      std::decay_t<F> fn;
      std::string place, target, message;
      log::Level level;
    };
    auto work = std::make_shared<Work>(
        Work{std::forward<F>(fn), std::string(place), std::string(target), std::string(message), level});
    const Poster& post = blocking_;
    return completion<Out>([&post, work](auto done) {
      auto run = [work, done] { done(barrier::step(work->place, work->level, work->target, work->message, work->fn)); };
      auto dropped = [work, done] { done(Out(err(barrier::record_dropped_step(work->level, work->target, work->message)))); };
      try {
        post(with_drop_notice(std::move(run), std::move(dropped)));
      } catch (...) {
        // The refused work was dropped with the post: its notice has answered.
      }
    });
  }

  // Runs `fn` on the blocking pool and resumes here with its result; what `fn` throws, or the
  // pool's dropping it, is thrown here, on the batch's thread, where the coroutine's own handler
  // takes it.
  template <class F>
  asio::awaitable<std::invoke_result_t<std::decay_t<F>&>> blocking(F&& fn) {
    auto ran = co_await blocking_step({}, log::Level::Debug, {}, {}, std::forward<F>(fn));
    if (!ran) throw std::runtime_error(ran.error().what);
    co_return std::move(ran).value();
  }

  // Waits `d` as the hooks map it; false when cancelled first.
  asio::awaitable<bool> sleep(std::chrono::milliseconds d);
  // Waits `d` of real time (polling intervals), not mapped; false when cancelled first.
  asio::awaitable<bool> sleep_real(std::chrono::milliseconds d);
  // `n` permits of the semaphore; none when cancelled first or the semaphore is closed.
  asio::awaitable<std::optional<Permit>> acquire(const std::shared_ptr<AsyncSemaphore>& sem, size_t n = 1);
  // While the job is paused, waits until it is resumed (true) or cancelled or gone (false).
  asio::awaitable<bool> pause_checkpoint(const std::shared_ptr<jobs::PauseSignal>& job);

 private:
  void fire();

  asio::io_context& io_;
  jobs::CancelToken cancel_;
  const EngineHooks& hooks_;
  Poster blocking_;
  uint64_t token_callback_ = 0;
  // The token's callback may run on any thread: it posts to the batch only while `alive_`.
  struct Bridge {
    std::mutex mutex;  // guards: alive
    bool alive = true;
  };
  std::shared_ptr<Bridge> bridge_;
  // Batch thread only.
  std::map<uint64_t, std::function<void()>> on_cancel_;
  uint64_t next_id_ = 1;
};

// The engine's own blocking pool (started on first use).
const Poster& default_blocking_pool();

}  // namespace launcher_core::net::download
