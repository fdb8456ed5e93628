// The runner of one batch: the batch's coroutines run on one io_context, driven by the thread
// that called `download_all`. The runner gives them what they wait for without holding a thread:
// blocking work on the blocking pool, back-off sleeps, semaphore permits, the job's pause, and the
// completion of work done on other threads (the transfer loops). Every wait ends early when the
// batch's cancellation token fires (the token's callback is brought onto the batch's thread).
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <type_traits>

#include "base/asio.h"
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

  // Runs `fn` on the blocking pool and resumes here with its result.
  // (Callers pass a named callable: GCC 12 may destroy a temporary inside a co_await twice.)
  template <class F>
  asio::awaitable<std::invoke_result_t<std::decay_t<F>&>> blocking(F&& fn) {
    using R = std::invoke_result_t<std::decay_t<F>&>;
    auto shared = std::make_shared<std::decay_t<F>>(std::forward<F>(fn));
    const Poster& post = blocking_;
    return completion<R>([&post, shared](auto done) {
      post([shared, done]() { done((*shared)()); });
    });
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
