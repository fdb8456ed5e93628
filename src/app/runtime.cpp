#include "app/runtime.h"

#include <algorithm>
#include <thread>

#include "app/elastic_pool.h"
#include "base/asio.h"

namespace launcher_app {

struct Runtime::Impl {
  Impl(size_t workers, size_t blocking)
      : timers(1), tasks(workers, kMaxThreads, std::chrono::seconds(30), "tasks"),
        files(blocking, kMaxThreads, std::chrono::seconds(30), "files") {}
  boost::asio::thread_pool timers;
  ElasticPool tasks;
  ElasticPool files;
  bool stopped = false;
};

Runtime::Runtime(size_t workers, size_t blocking) {
  const size_t cores = std::max<size_t>(2, std::thread::hardware_concurrency());
  impl_ = std::make_unique<Impl>(workers ? workers : cores, blocking ? blocking : 2);
  post_task_ = [impl = impl_.get()](std::function<void()> fn) { impl->tasks.post(std::move(fn)); };
  post_blocking_ = [impl = impl_.get()](std::function<void()> fn) { impl->files.post(std::move(fn)); };
}

Runtime::~Runtime() { shutdown(); }

boost::asio::thread_pool& Runtime::task_pool() const { return impl_->timers; }

void Runtime::shutdown() {
  if (impl_->stopped) return;
  impl_->stopped = true;
  impl_->timers.stop();
  impl_->timers.join();
  // Tasks first: a running task may still wait for file work, so the blocking pool keeps going
  // until every running task has returned. Work not started yet is dropped.
  impl_->tasks.stop();
  impl_->files.stop();
}

}  // namespace launcher_app
