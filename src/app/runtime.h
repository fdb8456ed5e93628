// The async runtime: an elastic pool for task commands, job bodies and background tasks, a
// separate elastic pool for blocking file work, and one Asio thread for timers. The elastic
// pools start a thread whenever all of theirs are busy (up to a cap), so a body that waits (for a
// dialog, a child process, file work) never keeps another command from starting.
#pragma once

#include <cstddef>
#include <memory>

#include "app/registry/command.h"

namespace boost::asio {
class io_context;
}

namespace launcher_app {

class Runtime {
 public:
  // At least `workers` threads kept for tasks and `blocking` for file work (0: a sensible
  // default); both grow up to kMaxThreads when busy.
  explicit Runtime(size_t workers = 0, size_t blocking = 0);
  static constexpr size_t kMaxThreads = 512;
  ~Runtime();  // stops both pools and joins their threads
  Runtime(const Runtime&) = delete;
  Runtime& operator=(const Runtime&) = delete;

  const Poster& tasks() const { return post_task_; }
  const Poster& blocking() const { return post_blocking_; }
  // The Asio context for timers and asynchronous waits (its handlers must not block), run on the
  // runtime's timer thread.
  boost::asio::io_context& task_pool() const;
  // Whether the timer thread started (without it no timer ever fires: the launcher cannot run).
  bool started() const;

  // Stops the timers and the task pool (work not started is dropped), waits for running tasks,
  // then stops the blocking pool. Idempotent.
  void shutdown();

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
  Poster post_task_;
  Poster post_blocking_;
};

}  // namespace launcher_app
