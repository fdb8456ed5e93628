// Runs a blocking sign-in operation on a thread of its own and waits for whichever comes first:
// its result, the caller's cancellation token, or a deadline on the timing's clock. When the
// caller stops waiting, the operation's own token is cancelled and its result, whenever it comes,
// is dropped; the operation must therefore own (or share) everything it uses. The threads belong
// to an OperationThreads, which joins them when it goes, so no operation outlives its owner.
#pragma once

#include <condition_variable>
#include <atomic>
#include <functional>
#include <list>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>

#include "core/auth/request.h"
#include "base/thread_start.h"

namespace launcher_core::auth {

class OperationThreads {
 public:
  OperationThreads() = default;
  ~OperationThreads() { join_all(); }
  OperationThreads(const OperationThreads&) = delete;
  OperationThreads& operator=(const OperationThreads&) = delete;

  // Starts `fn` on a new thread; threads that have ended are joined first. Without a thread to be
  // had, `fn` runs on the calling thread.
  void spawn(std::function<void()> fn) {
    std::unique_lock lock(mutex_);
    for (auto it = threads_.begin(); it != threads_.end();) {
      if (it->done->load()) {
        it->thread.join();
        it = threads_.erase(it);
      } else {
        ++it;
      }
    }
    auto done = std::make_shared<std::atomic<bool>>(false);
    auto started = start_thread("sign-in", [fn = std::move(fn), done] {
      fn();
      done->store(true);
    });
    if (started) {
      threads_.push_back({std::move(started).value(), done});
      return;
    }
    // No thread to be had: the operation runs here, to its own limits, and its waiter finds its
    // result at once.
    lock.unlock();
    started.error().work();
  }
  // Waits for every thread (each ends by its own limits once its token is cancelled).
  void join_all() {
    std::list<Entry> all;
    {
      std::lock_guard lock(mutex_);
      all.swap(threads_);
    }
    for (auto& e : all) e.thread.join();
  }

 private:
  struct Entry {
    std::thread thread;
    std::shared_ptr<std::atomic<bool>> done;
  };
  std::mutex mutex_;  // guards: threads_
  std::list<Entry> threads_;
};

template <class T, class E>
Result<T, E> race_operation(OperationThreads& threads,
                            std::function<Result<T, E>(const jobs::CancelToken& own)> operation,
                            const jobs::CancelToken& cancel, std::chrono::steady_clock::time_point deadline,
                            const AuthTiming& timing, E cancelled, E timed_out) {
  struct Shared {
    std::mutex mutex;  // guards: result
    std::condition_variable cv;
    std::optional<Result<T, E>> result;
    jobs::CancelToken own;
  };
  auto shared = std::make_shared<Shared>();
  threads.spawn([shared, operation = std::move(operation)] {
    auto result = operation(shared->own);
    std::lock_guard lock(shared->mutex);
    shared->result.emplace(std::move(result));
    shared->cv.notify_all();
  });
  const uint64_t wake = cancel.on_cancel([shared] {
    std::lock_guard lock(shared->mutex);
    shared->cv.notify_all();
  });
  std::optional<Result<T, E>> out;
  {
    std::unique_lock lock(shared->mutex);
    for (;;) {
      // The token first: a cancellation wins over a result that is ready at the same moment.
      if (cancel.is_cancelled()) {
        out.emplace(err(cancelled));
        break;
      }
      if (shared->result) {
        out.emplace(std::move(*shared->result));
        break;
      }
      if (timing.clock->now_steady() >= deadline) {
        out.emplace(err(timed_out));
        break;
      }
      shared->cv.wait_for(lock, timing.poll);
    }
  }
  if (wake != 0) cancel.remove_callback(wake);
  shared->own.cancel();  // stops an operation still running; harmless after it ended
  return std::move(*out);
}

}  // namespace launcher_core::auth
