// The async runtime: a thread pool for task commands and background tasks, and a separate
// blocking pool for file work, both Boost.Asio thread pools kept behind this small interface.
#pragma once

#include <cstddef>
#include <memory>

#include "app/registry/command.h"

namespace boost::asio {
class thread_pool;
}

namespace launcher_app {

class Runtime {
 public:
  // `workers` threads for tasks, `blocking` threads for file work (0: a sensible default).
  explicit Runtime(size_t workers = 0, size_t blocking = 0);
  ~Runtime();  // stops both pools and joins their threads
  Runtime(const Runtime&) = delete;
  Runtime& operator=(const Runtime&) = delete;

  const Poster& tasks() const { return post_task_; }
  const Poster& blocking() const { return post_blocking_; }
  // The task pool itself, for code that needs Asio (timers).
  boost::asio::thread_pool& task_pool() const;

  // Stops the task pool (work not started is dropped), waits for running tasks, then stops the
  // blocking pool. Idempotent.
  void shutdown();

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
  Poster post_task_;
  Poster post_blocking_;
};

}  // namespace launcher_app
