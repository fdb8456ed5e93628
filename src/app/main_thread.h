// The application's main thread as the rest of the program sees it: the one thread that runs the
// inline commands and every change of the main window, one step at a time in posting order. In
// bridge mode it is the main loop's own thread (app/main_loop.h); in window mode it is the window
// toolkit's main loop on the process's first thread. Any thread may post.
#pragma once

#include <functional>

namespace launcher_app {

class MainThread {
 public:
  virtual ~MainThread() = default;
  // Queues `fn` to run after what is already queued; false (and `fn` dropped) once the loop has
  // ended.
  virtual bool post(std::function<void()> fn) = 0;
  // True on the main thread itself.
  virtual bool on_main_thread() const = 0;
};

}  // namespace launcher_app
