#include "core/net/doh/background.h"

#include <system_error>
#include <vector>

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
      try {
        w.thread = std::thread([fn, done = w.done] {
          fn();
          done->store(true);
        });
        workers_.push_back(std::move(w));
        fn = nullptr;
      } catch (const std::system_error&) {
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
