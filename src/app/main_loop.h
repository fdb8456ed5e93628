// The application's main loop: one thread of its own that runs the inline commands one at a time,
// in the order they arrive (what "inline" means in the command table), and any other work that
// must not run beside them. The shell's I/O thread only parses, checks and replies; it posts here.
// In window mode the window toolkit's own main loop takes this role behind the same interface.
#pragma once

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>

#include "app/main_thread.h"

namespace launcher_app {

class MainLoop final : public MainThread {
 public:
  // Starts the loop's thread; without one (the system refused it) the loop is stopped from the
  // start and refuses every post.
  MainLoop();
  ~MainLoop();  // stop()
  // Whether the loop's thread started.
  bool started() const;
  MainLoop(const MainLoop&) = delete;
  MainLoop& operator=(const MainLoop&) = delete;

  // Queues `fn`; false (and `fn` dropped) once the loop has stopped.
  bool post(std::function<void()> fn) override;
  // True on the loop's own thread.
  bool on_loop_thread() const;
  bool on_main_thread() const override { return on_loop_thread(); }
  // Runs what is queued, then ends the thread. Idempotent.
  void stop();

 private:
  void run();

  std::mutex mutex_;  // guards: queue_, stopping_
  std::condition_variable wake_;
  std::deque<std::function<void()>> queue_;
  bool stopping_ = false;
  std::thread thread_;
};

}  // namespace launcher_app
