// A thread pool that grows instead of queueing: when work arrives and no thread is idle, a new
// thread starts (up to `max_threads`); a thread idle for `idle_timeout` ends, down to
// `min_threads`. Task commands, job bodies and blocking file work run on such pools, so a body
// that waits (for a dialog, a lock, a child process, another pool) holds only its own thread and
// never keeps a quick command from starting. Only past `max_threads` busy threads does work wait.
// Work that throws is stopped at the pool's exception barrier (core/barrier.h): logged, its
// captures dropped (a job handle among them ends its job as failed), and the thread goes on.
// Threads start through `start_thread` (base/thread_start.h) under the pool's `place`: when the
// system refuses a thread that work needs, that work is refused as a stopped pool refuses it
// (dropped unrun, so a drop notice answers its waiter) and the pool goes on with the threads it has.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace launcher_app {

class ElasticPool {
 public:
  ElasticPool(std::size_t min_threads, std::size_t max_threads,
              std::chrono::milliseconds idle_timeout = std::chrono::seconds(30), std::string place = "pool");
  ~ElasticPool();  // stop()
  ElasticPool(const ElasticPool&) = delete;
  ElasticPool& operator=(const ElasticPool&) = delete;

  // Runs `fn` on a pool thread; false (and `fn` dropped) once the pool has stopped, or when it
  // needed a new thread and none could be started.
  bool post(std::function<void()> fn);

  // Drops the work not started yet, waits for the running work and joins every thread.
  // Idempotent.
  void stop();

  std::size_t thread_count() const;

 private:
  void worker();
  void reap_locked(std::vector<std::thread>& out);

  const std::string place_;  // the name its threads start under
  const std::size_t min_threads_;
  const std::size_t max_threads_;
  const std::chrono::milliseconds idle_timeout_;

  mutable std::mutex mutex_;  // guards: queue_, threads_, retired_, idle_, stopping_
  std::condition_variable wake_;
  std::deque<std::function<void()>> queue_;
  std::vector<std::thread> threads_;   // live workers
  std::vector<std::thread> retired_;   // workers that ended on their own, joined later
  std::size_t idle_ = 0;
  bool stopping_ = false;
};

}  // namespace launcher_app
