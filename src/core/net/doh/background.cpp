#include "core/net/doh/background.h"

#include <vector>

#include "base/thread_start.h"

namespace launcher_core::net::doh {

void TaskGroup::spawn(std::function<void()> fn) {
  std::vector<std::thread> finished;
  {
    std::lock_guard lock(mutex_);
    for (auto it = workers_.begin(); it != workers_.end();) {
      if (it->done->load()) {
        finished.push_back(std::move(it->thread));
        it = workers_.erase(it);
      } else {
        ++it;
      }
    }
    if (!stopping_.load()) {
      Worker w;
      // Without a thread to be had the work runs here, below.
      auto started = start_thread("doh-background", [fn, done = w.done] {
        fn();
        done->store(true);
      });
      if (started) {
        w.thread = std::move(started).value();
        workers_.push_back(std::move(w));
        fn = nullptr;
      }
    }
  }
  for (auto& t : finished) t.join();
  if (fn) fn();
}

void TaskGroup::stop_and_join() {
  stopping_.store(true);
  std::list<Worker> all;
  {
    std::lock_guard lock(mutex_);
    all.swap(workers_);
  }
  for (auto& w : all)
    if (w.thread.joinable()) w.thread.join();
}

}  // namespace launcher_core::net::doh
