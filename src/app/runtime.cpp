#include "app/runtime.h"

#include <algorithm>
#include <thread>

#include "app/elastic_pool.h"
#include "base/asio.h"
#include "base/thread_start.h"

namespace launcher_app {

struct Runtime::Impl {
  Impl(size_t workers, size_t blocking)
      : timers(1), work(timers.get_executor()), tasks(workers, kMaxThreads, std::chrono::seconds(30), "tasks"),
        files(blocking, kMaxThreads, std::chrono::seconds(30), "files") {}
  boost::asio::io_context timers;
  boost::asio::executor_work_guard<boost::asio::io_context::executor_type> work;  // keeps `timers` running
  std::thread timer_thread;  // none when the system refused it
  ElasticPool tasks;
  ElasticPool files;
  bool stopped = false;
};

Runtime::Runtime(size_t workers, size_t blocking) {
  const size_t cores = std::max<size_t>(2, std::thread::hardware_concurrency());
  impl_ = std::make_unique<Impl>(workers ? workers : cores, blocking ? blocking : 2);
  if (auto started = launcher_core::start_thread("timers", [impl = impl_.get()] { impl->timers.run(); }))
    impl_->timer_thread = std::move(started).value();
  post_task_ = [impl = impl_.get()](std::function<void()> fn) { impl->tasks.post(std::move(fn)); };
  post_blocking_ = [impl = impl_.get()](std::function<void()> fn) { impl->files.post(std::move(fn)); };
}

Runtime::~Runtime() { shutdown(); }

boost::asio::io_context& Runtime::task_pool() const { return impl_->timers; }

bool Runtime::started() const { return impl_->timer_thread.joinable(); }

void Runtime::shutdown() {
  if (impl_->stopped) return;
  impl_->stopped = true;
  impl_->timers.stop();
  if (impl_->timer_thread.joinable()) impl_->timer_thread.join();
  // Tasks first: a running task may still wait for file work, so the blocking pool keeps going
  // until every running task has returned. Work not started yet is dropped.
  impl_->tasks.stop();
  impl_->files.stop();
}

}  // namespace launcher_app
