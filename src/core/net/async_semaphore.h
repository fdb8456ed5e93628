// A counting semaphore whose waiters do not block a thread: a waiter hands over a callback that
// runs (on the thread that releases, or at once) when its permits are taken, or with false when
// the semaphore is closed. Waiters are served in arrival order; a waiter may be withdrawn before it
// is served. The engine-wide connection limiters, the small-file limiter, the disk-writer limiter
// and the per-target finishing locks are such semaphores. Thread-safe.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>

namespace launcher_core::net {

class AsyncSemaphore : public std::enable_shared_from_this<AsyncSemaphore> {
 public:
  static std::shared_ptr<AsyncSemaphore> create(size_t permits);

  // Takes `n` permits when they are free now and nobody waits before us.
  bool try_acquire(size_t n = 1);
  // Calls `granted(true)` once `n` permits are taken (at once, on this thread, when possible), or
  // `granted(false)` when the semaphore is or gets closed. Returns a ticket for `withdraw`.
  uint64_t acquire_async(size_t n, std::function<void(bool)> granted);
  // Removes a waiter that has not been served; true when it was removed (its callback never runs).
  bool withdraw(uint64_t ticket);
  void release(size_t n = 1);
  // Refuses every waiter and every later wait.
  void close();
  size_t available() const;
  size_t capacity() const { return capacity_; }

 private:
  explicit AsyncSemaphore(size_t permits) : capacity_(permits), available_(permits) {}
  struct Waiter {
    uint64_t ticket;
    size_t n;
    std::function<void(bool)> granted;
  };
  const size_t capacity_;
  mutable std::mutex mutex_;  // guards: available_, closed_, waiters_, next_ticket_
  size_t available_;
  bool closed_ = false;
  std::deque<Waiter> waiters_;
  uint64_t next_ticket_ = 1;
};

// Permits taken from one semaphore, given back when the value goes.
class Permit {
 public:
  Permit() = default;
  Permit(std::shared_ptr<AsyncSemaphore> from, size_t n) : from_(std::move(from)), n_(n) {}
  Permit(Permit&& o) noexcept : from_(std::move(o.from_)), n_(o.n_) { o.n_ = 0; }
  Permit& operator=(Permit&& o) noexcept {
    if (this != &o) {
      reset();
      from_ = std::move(o.from_);
      n_ = o.n_;
      o.n_ = 0;
    }
    return *this;
  }
  Permit(const Permit&) = delete;
  Permit& operator=(const Permit&) = delete;
  ~Permit() { reset(); }

  explicit operator bool() const { return from_ && n_ > 0; }
  size_t count() const { return n_; }
  void reset() {
    if (from_ && n_) from_->release(n_);
    from_.reset();
    n_ = 0;
  }

 private:
  std::shared_ptr<AsyncSemaphore> from_;
  size_t n_ = 0;
};

}  // namespace launcher_core::net
