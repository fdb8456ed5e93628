// How core starts work beside its caller without owning a thread: the caller lends a `Spawner`
// (the application passes its task pool's post), and `run_all` fans a list of tasks out through it
// and waits for every one (`run_workers` and `for_each_index` are its shapes for loops over shared
// work). Without a spawner the tasks run on the calling thread, in order; work the spawner refuses
// or drops unstarted runs there too, so a stopping pool never leaves a caller waiting.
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
// order, is rethrown after all have ended. A task the spawner refuses or drops unstarted (a pool
// that is stopping) runs on the calling thread instead, so the wait always ends.
template <class T>
std::vector<T> run_all(const Spawner& spawn, std::vector<std::function<T()>> tasks) {
  struct Shared {
    std::mutex mu;  // guards: results, errors, remaining, dropped
    std::condition_variable done;
    std::vector<std::function<T()>> tasks;  // slot i belongs to whoever runs task i (exactly one)
    std::vector<std::optional<T>> results;
    std::vector<std::exception_ptr> errors;
    std::vector<size_t> dropped;  // tasks handed back unstarted, for the caller to run
    size_t remaining = 0;

    void run(size_t i) {
      std::optional<T> result;
      std::exception_ptr error;
      {
        // The task and what it holds (a client, a connection) end before the caller is told: once
        // run_all returns, no thread of it still runs a destructor.
        auto own = std::move(tasks[i]);
        try {
          result.emplace(own());
        } catch (...) {
          error = std::current_exception();
        }
      }
      std::lock_guard lock(mu);
      results[i] = std::move(result);
      errors[i] = error;
      if (--remaining == 0) done.notify_all();
    }
  };
  // Destroyed with the last copy of the work handed to the spawner: when the work never started,
  // the task goes back to the caller.
  struct Ticket {
    std::shared_ptr<Shared> shared;
    size_t index;
    std::atomic<bool> started{false};
    ~Ticket() {
      if (started.load(std::memory_order_acquire)) return;
      std::lock_guard lock(shared->mu);
      shared->dropped.push_back(index);
      shared->done.notify_all();
    }
  };
  auto shared = std::make_shared<Shared>();
  shared->tasks = std::move(tasks);
  const size_t count = shared->tasks.size();
  shared->results.resize(count);
  shared->errors.resize(count);
  shared->remaining = count;
  for (size_t i = 0; i < count; ++i) {
    if (!spawn) {
      shared->run(i);
      continue;
    }
    auto ticket = std::make_shared<Ticket>();
    ticket->shared = shared;
    ticket->index = i;
    spawn([ticket] {
      if (ticket->started.exchange(true, std::memory_order_acq_rel)) return;
      ticket->shared->run(ticket->index);
    });
  }
  std::unique_lock lock(shared->mu);
  for (;;) {
    shared->done.wait(lock, [&] { return shared->remaining == 0 || !shared->dropped.empty(); });
    if (shared->dropped.empty()) break;
    const size_t i = shared->dropped.back();
    shared->dropped.pop_back();
    lock.unlock();
    shared->run(i);
    lock.lock();
  }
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
