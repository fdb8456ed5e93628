/*
 * Runs posted functions on one thread in posting order; stop() refuses new posts but lets run()
 * drain the queue before the join.
 */
#include "app/main_loop.h"

#include "base/thread_start.h"

namespace launcher_app {

MainLoop::MainLoop() {
  auto started = launcher_core::start_thread("main-loop", [this] { run(); });
  if (started) {
    thread_ = std::move(started).value();
  } else {
    std::lock_guard lock(mutex_);
    stopping_ = true;  // no thread to run anything: every post is refused
  }
}

bool MainLoop::started() const { return thread_.joinable(); }

MainLoop::~MainLoop() { stop(); }

bool MainLoop::post(std::function<void()> fn) {
  std::lock_guard lock(mutex_);
  if (stopping_) return false;
  queue_.push_back(std::move(fn));
  wake_.notify_one();
  return true;
}

bool MainLoop::on_loop_thread() const { return std::this_thread::get_id() == thread_.get_id(); }

void MainLoop::run() {
  std::unique_lock lock(mutex_);
  while (true) {
    wake_.wait(lock, [this] { return stopping_ || !queue_.empty(); });
    if (queue_.empty()) return;  // stopping, nothing left
    auto fn = std::move(queue_.front());
    queue_.pop_front();
    // Unlocked during the call, so fn can itself call post() or stop() without deadlocking.
    lock.unlock();
    fn();
    // Destroys the captures before relocking, since their destructors may post too.
    fn = nullptr;
    lock.lock();
  }
}

void MainLoop::stop() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
    wake_.notify_all();
  }
  // A queued function may call stop(), and a thread cannot join itself.
  if (thread_.joinable() && !on_loop_thread()) thread_.join();
}

}  // namespace launcher_app
