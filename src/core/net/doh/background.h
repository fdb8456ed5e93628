// Work that runs on beside its caller: the query a hedge abandoned, the Fake-IP probe that
// outlived its time limit, an edge probe sweep. Each runs on a thread of the group of its owner
// (the resolver, the edge state), which stops and joins them all before the owner goes, so none
// outlives what it uses (nor runs on while the program tears its libraries down at exit).
#pragma once

#include <atomic>
#include <functional>
#include <list>
#include <memory>
#include <mutex>
#include <thread>

namespace launcher_core::net::doh {

class TaskGroup {
 public:
  TaskGroup() = default;
  TaskGroup(const TaskGroup&) = delete;
  TaskGroup& operator=(const TaskGroup&) = delete;
  ~TaskGroup() { stop_and_join(); }

  // Starts `fn` on a thread of the group (finished threads are joined on the way); once the group
  // is stopping, or when no thread can be started, runs it here.
  void spawn(std::function<void()> fn);

  // Tells running work to give up (`stopping`), then waits for every thread.
  void stop_and_join();
  bool stopping() const { return stopping_.load(); }
  const std::atomic<bool>& stop_flag() const { return stopping_; }

 private:
  struct Worker {
    std::thread thread;
    std::shared_ptr<std::atomic<bool>> done = std::make_shared<std::atomic<bool>>(false);
  };
  std::mutex mutex_;  // guards: workers_
  std::list<Worker> workers_;
  std::atomic<bool> stopping_{false};
};

}  // namespace launcher_core::net::doh
