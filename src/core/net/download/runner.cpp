#include "core/net/download/runner.h"

#include <algorithm>
#include <mutex>
#include <thread>
#include <vector>

#include "base/thread_start.h"

namespace launcher_core::net::download {

using namespace std::chrono_literals;

namespace {

// The engine's blocking pool (default_blocking_pool): threads started through `start_thread`, one more whenever work
// arrives and none is free, up to `most`. A refused thread leaves the pool with those it has (the
// work waits for one of them); with none at all the work is refused, dropped unrun so its waiter
// hears it, and a later post tries again. Nothing is started before the first post, so a limit met
// then leaves no pool half-made.
class EnginePool {
 public:
  explicit EnginePool(size_t most) : most_(most), guard_(asio::make_work_guard(io_)) {}
  ~EnginePool() {
    guard_.reset();
    io_.stop();
    std::vector<std::thread> threads;
    {
      std::lock_guard lock(mutex_);
      threads.swap(threads_);
    }
    for (auto& t : threads)
      if (t.joinable()) t.join();
  }

  void post(std::function<void()> fn) {
    {
      std::lock_guard lock(mutex_);
      ++outstanding_;
      if (outstanding_ > threads_.size() && threads_.size() < most_) {
        auto started = start_thread("download-blocking", [this] { io_.run(); });
        if (started) threads_.push_back(std::move(started).value());
      }
      if (threads_.empty()) {
        --outstanding_;
        return;  // `fn` goes unrun with this call: its drop notice answers
      }
    }
    asio::post(io_, [this, fn = std::move(fn)] {
      (void)barrier::guard("launcher_core::net::download", "blocking pool", fn);
      std::lock_guard lock(mutex_);
      --outstanding_;
    });
  }

 private:
  const size_t most_;
  asio::io_context io_;
  asio::executor_work_guard<asio::io_context::executor_type> guard_;
  std::mutex mutex_;  // guards: threads_, outstanding_
  std::vector<std::thread> threads_;
  size_t outstanding_ = 0;  // posted and not finished
};

}  // namespace

const Poster& default_blocking_pool() {
  static EnginePool pool(std::clamp<unsigned>(std::thread::hardware_concurrency(), 2, 8));
  // A pool thread ends the process on an escaping exception: whatever a piece of work throws is
  // logged there instead (the runner's steps answer their waiter before this).
  static const Poster post = [](std::function<void()> fn) { pool.post(std::move(fn)); };
  return post;
}

Runner::Runner(asio::io_context& io, jobs::CancelToken cancel, const EngineHooks& hooks)
    : io_(io),
      cancel_(std::move(cancel)),
      hooks_(hooks),
      blocking_(hooks.blocking ? hooks.blocking : default_blocking_pool()),
      bridge_(std::make_shared<Bridge>()) {
  token_callback_ = cancel_.on_cancel([bridge = bridge_, ex = io_.get_executor(), this] {
    std::lock_guard lock(bridge->mutex);
    if (bridge->alive) asio::post(ex, [this] { fire(); });
  });
}

Runner::~Runner() {
  {
    std::lock_guard lock(bridge_->mutex);
    bridge_->alive = false;
  }
  cancel_.remove_callback(token_callback_);
}

uint64_t Runner::on_cancel(std::function<void()> fn) {
  if (cancelled()) {
    // The token already fired: run on the next turn of the batch's thread.
    asio::post(io_, std::move(fn));
    return 0;
  }
  uint64_t id = next_id_++;
  on_cancel_.emplace(id, std::move(fn));
  return id;
}

void Runner::forget(uint64_t id) { on_cancel_.erase(id); }

void Runner::fire() {
  auto run = std::move(on_cancel_);
  on_cancel_.clear();
  for (auto& [id, fn] : run) fn();
}

asio::awaitable<bool> Runner::sleep_real(std::chrono::milliseconds d) {
  if (cancelled()) co_return false;
  if (d.count() > 0) {
    asio::steady_timer timer(io_, d);
    uint64_t id = on_cancel([&timer] { timer.cancel(); });
    boost::system::error_code ec;
    co_await timer.async_wait(asio::redirect_error(asio::use_awaitable, ec));
    forget(id);
  }
  co_return !cancelled();
}

asio::awaitable<bool> Runner::sleep(std::chrono::milliseconds d) {
  if (hooks_.wait) d = hooks_.wait(d);
  co_return co_await sleep_real(d);
}

asio::awaitable<std::optional<Permit>> Runner::acquire(const std::shared_ptr<AsyncSemaphore>& sem_ref, size_t n) {
  std::shared_ptr<AsyncSemaphore> sem = sem_ref;
  if (cancelled() || !sem) co_return std::nullopt;
  if (sem->try_acquire(n)) co_return Permit(sem, n);
  uint64_t cancel_id = 0;
  auto start = [this, &cancel_id, sem, n](auto done) {
    auto shared_done = std::make_shared<decltype(done)>(std::move(done));
    uint64_t ticket = sem->acquire_async(n, [shared_done](bool ok) { (*shared_done)(ok); });
    if (ticket != 0) cancel_id = on_cancel([sem, ticket, shared_done] {
      if (sem->withdraw(ticket)) (*shared_done)(false);
    });
  };
  auto got = co_await completion<bool>(start);
  forget(cancel_id);
  if (!got) co_return std::nullopt;
  Permit permit(sem, n);
  if (cancelled()) co_return std::nullopt;  // the permit goes back here
  co_return permit;
}

asio::awaitable<bool> Runner::pause_checkpoint(const std::shared_ptr<jobs::PauseSignal>& job) {
  while (job && job->is_paused()) {
    if (job->is_closed()) co_return false;
    const bool slept = co_await sleep_real(50ms);
    if (!slept) co_return false;
  }
  co_return !cancelled();
}

}  // namespace launcher_core::net::download
