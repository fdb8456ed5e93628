#include "app/runtime.h"

#include <algorithm>
#include <thread>

#include "base/asio.h"

namespace launcher_app {

struct Runtime::Impl {
  Impl(size_t workers, size_t blocking) : tasks(workers), files(blocking) {}
  boost::asio::thread_pool tasks;
  boost::asio::thread_pool files;
  bool stopped = false;
};

Runtime::Runtime(size_t workers, size_t blocking) {
  const size_t cores = std::max<size_t>(2, std::thread::hardware_concurrency());
  impl_ = std::make_unique<Impl>(workers ? workers : cores, blocking ? blocking : 4 * cores);
  post_task_ = [impl = impl_.get()](std::function<void()> fn) { boost::asio::post(impl->tasks, std::move(fn)); };
  post_blocking_ = [impl = impl_.get()](std::function<void()> fn) { boost::asio::post(impl->files, std::move(fn)); };
}

Runtime::~Runtime() { shutdown(); }

boost::asio::thread_pool& Runtime::task_pool() const { return impl_->tasks; }

void Runtime::shutdown() {
  if (impl_->stopped) return;
  impl_->stopped = true;
  // Tasks first: a running task may still wait for file work, so the blocking pool keeps going
  // until every running task has returned. Work not started yet is dropped.
  impl_->tasks.stop();
  impl_->tasks.join();
  impl_->files.stop();
  impl_->files.join();
}

}  // namespace launcher_app
