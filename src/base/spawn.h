// How core starts work beside its caller without owning a thread: the caller lends a `Spawner`
// (the application passes its task pool's post), and `run_all` fans a list of tasks out through it
// and waits for every one (`run_workers` and `for_each_index` are its shapes for loops over shared
// work). Without a spawner the tasks run on the calling thread, in order.
#pragma once

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

namespace launcher_core {

using Spawner = std::function<void(std::function<void()>)>;

// Runs every task (through `spawn` when it is set) and returns their results in task order once
// all have ended. A task that throws does not stop the others; the first such exception, in task
// order, is rethrown after all have ended.
template <class T>
std::vector<T> run_all(const Spawner& spawn, std::vector<std::function<T()>> tasks) {
  struct Shared {
    std::mutex mu;  // guards: results, errors, remaining
    std::condition_variable done;
    std::vector<std::optional<T>> results;
    std::vector<std::exception_ptr> errors;
    size_t remaining = 0;
  };
  auto shared = std::make_shared<Shared>();
  shared->results.resize(tasks.size());
  shared->errors.resize(tasks.size());
  shared->remaining = tasks.size();
  for (size_t i = 0; i < tasks.size(); ++i) {
    auto one = [shared, i, task = std::move(tasks[i])]() mutable {
      std::optional<T> result;
      std::exception_ptr error;
      {
        // The task and what it holds (a client, a connection) end before the caller is told: once
        // run_all returns, no thread of it still runs a destructor.
        auto own = std::move(task);
        try {
          result.emplace(own());
        } catch (...) {
          error = std::current_exception();
        }
      }
      std::lock_guard lock(shared->mu);
      shared->results[i] = std::move(result);
      shared->errors[i] = error;
      if (--shared->remaining == 0) shared->done.notify_all();
    };
    if (spawn) spawn(std::move(one));
    else one();
  }
  std::unique_lock lock(shared->mu);
  shared->done.wait(lock, [&] { return shared->remaining == 0; });
  for (const auto& e : shared->errors)
    if (e) std::rethrow_exception(e);
  std::vector<T> out;
  out.reserve(shared->results.size());
  for (auto& r : shared->results) out.push_back(std::move(*r));
  return out;
}

// Runs `worker` `count` times at once (through `spawn`) and waits for all: the shape of "at most N
// at a time" loops whose workers take the next item from a shared counter.
inline void run_workers(const Spawner& spawn, size_t count, const std::function<void()>& worker) {
  std::vector<std::function<bool()>> tasks(count, [&worker] {
    worker();
    return true;
  });
  run_all(spawn, std::move(tasks));
}

// Runs work(worker, index) for every index in [0, count) on up to `workers` workers (through
// `spawn`) and waits for all. `worker` is in [0, workers) and one worker's calls never overlap
// (state kept per worker needs no lock). Indices are handed out in increasing order; once `stop` is
// set no further index is handed out, so every index below one whose work set it has still run.
inline void for_each_index(const Spawner& spawn, size_t count, unsigned workers,
                           const std::function<void(unsigned worker, size_t index)>& work,
                           const std::atomic<bool>* stop = nullptr) {
  if (count == 0) return;
  std::atomic<size_t> next{0};
  std::atomic<unsigned> ids{0};
  run_workers(spawn, std::clamp<size_t>(std::min<size_t>(workers, count), 1, 64), [&] {
    const unsigned worker = ids.fetch_add(1, std::memory_order_relaxed);
    for (;;) {
      if (stop && stop->load(std::memory_order_acquire)) return;
      const size_t i = next.fetch_add(1, std::memory_order_relaxed);
      if (i >= count) return;
      work(worker, i);
    }
  });
}

}  // namespace launcher_core
