#include "app/elastic_pool.h"

#include <algorithm>

#include "core/barrier.h"
#include "base/thread_start.h"

namespace launcher_app {

namespace {
constexpr std::string_view kPoolTarget = "launcher_app_lib::tasks";
}  // namespace

ElasticPool::ElasticPool(std::size_t min_threads, std::size_t max_threads, std::chrono::milliseconds idle_timeout,
                         std::string place)
    : place_(std::move(place)),
      min_threads_(min_threads), max_threads_(std::max<std::size_t>(1, std::max(min_threads, max_threads))),
      idle_timeout_(idle_timeout) {}

ElasticPool::~ElasticPool() { stop(); }

bool ElasticPool::post(std::function<void()> fn) {
  std::vector<std::thread> done;
  std::function<void()> refused;
  {
    std::lock_guard lock(mutex_);
    if (stopping_) return false;
    queue_.push_back(std::move(fn));
    // Every queued item that no idle thread will take gets a thread of its own, up to the cap.
    if (queue_.size() > idle_ && threads_.size() < max_threads_) {
      auto started = launcher_core::start_thread(place_, [this] { worker(); });
      if (started) {
        threads_.push_back(std::move(started).value());
      } else {
        // No thread to be had: the work is refused, as by a stopped pool, rather than left for a
        // busy thread that may be waiting for it.
        refused = std::move(queue_.back());
        queue_.pop_back();
      }
    } else {
      wake_.notify_one();
    }
    reap_locked(done);
  }
  for (auto& t : done) t.join();
  // Dropped outside the lock: its notice may post again.
  if (refused) {
    refused = nullptr;
    return false;
  }
  return true;
}

void ElasticPool::reap_locked(std::vector<std::thread>& out) {
  for (auto& t : retired_) out.push_back(std::move(t));
  retired_.clear();
}

void ElasticPool::worker() {
  std::unique_lock lock(mutex_);
  while (true) {
    if (!queue_.empty()) {
      auto fn = std::move(queue_.front());
      queue_.pop_front();
      lock.unlock();
      // The barrier of every job body and background task: what one throws is logged with a
      // reference, and dropping its captures below ends a job it held (failed, through its
      // handle); the pool and the launcher go on.
      (void)launcher_core::barrier::guard(kPoolTarget, "task", fn);
      fn = nullptr;  // captured state goes before the thread counts as idle
      lock.lock();
      continue;
    }
    if (stopping_) return;
    ++idle_;
    const bool woken = wake_.wait_for(lock, idle_timeout_, [this] { return stopping_ || !queue_.empty(); });
    --idle_;
    if (!woken && threads_.size() > min_threads_) {
      // Idle too long: hand this thread's handle to the retired list; a later post or stop joins it.
      const auto self = std::this_thread::get_id();
      auto it = std::find_if(threads_.begin(), threads_.end(), [&](const std::thread& t) { return t.get_id() == self; });
      if (it != threads_.end()) {
        retired_.push_back(std::move(*it));
        threads_.erase(it);
      }
      return;
    }
  }
}

void ElasticPool::stop() {
  std::vector<std::thread> all;
  std::deque<std::function<void()>> dropped;
  {
    std::lock_guard lock(mutex_);
    if (stopping_ && threads_.empty() && retired_.empty()) return;
    stopping_ = true;
    dropped.swap(queue_);
    wake_.notify_all();
  }
  // Dropped outside the lock: what dropped work leaves behind may wake its waiters (and they may
  // post, which is refused now).
  dropped.clear();
  // Running work may post more (refused now); wait for every thread, including ones that retire
  // while we join.
  while (true) {
    {
      std::lock_guard lock(mutex_);
      for (auto& t : threads_) all.push_back(std::move(t));
      threads_.clear();
      reap_locked(all);
    }
    if (all.empty()) break;
    for (auto& t : all) {
      if (t.joinable() && t.get_id() != std::this_thread::get_id()) t.join();
      else if (t.joinable()) t.detach();
    }
    all.clear();
  }
}

std::size_t ElasticPool::thread_count() const {
  std::lock_guard lock(mutex_);
  return threads_.size();
}

}  // namespace launcher_app
