/*
 * Parks job threads on one condition variable until a publication, close or cancellation. State
 * changes under the mutex, then waiters wake. Cancellation lives in the token, so a callback
 * brings it in.
 */
#include "core/jobs/pause_signal.h"

namespace launcher_core::jobs {

std::shared_ptr<PauseSignal> PauseSignal::create(const CancelToken& token) {
  std::shared_ptr<PauseSignal> sig(new PauseSignal());
  // Weak, so the callback held by the token does not keep the signal alive.
  std::weak_ptr<PauseSignal> weak = sig;
  token.on_cancel([weak] {
    if (auto s = weak.lock()) s->notify_all();
  });
  return sig;
}

void PauseSignal::publish(bool paused) {
  {
    std::lock_guard lock(mutex_);
    value_.store(paused, std::memory_order_release);
    ++version_;
  }
  cv_.notify_all();
}

void PauseSignal::add_holder() {
  std::lock_guard lock(mutex_);
  ++holders_;
}

void PauseSignal::release_holder() {
  {
    std::lock_guard lock(mutex_);
    // Closing is final: a holder added later does not reopen the signal.
    if (holders_ > 0 && --holders_ == 0) closed_ = true;
  }
  cv_.notify_all();
}

bool PauseSignal::is_closed() const {
  std::lock_guard lock(mutex_);
  return closed_;
}

// The empty lock keeps the wake from falling between a waiter's token check and its sleep, where
// it would be lost.
void PauseSignal::notify_all() {
  { std::lock_guard lock(mutex_); }
  cv_.notify_all();
}

bool PauseSignal::checkpoint(const CancelToken& token) {
  std::unique_lock lock(mutex_);
  uint64_t seen = version_;
  for (;;) {
    if (!value_.load(std::memory_order_relaxed)) return !token.is_cancelled();
    if (token.is_cancelled() || closed_) return false;
    ++waiting_;
    cv_.wait(lock, [&] { return version_ != seen || closed_ || token.is_cancelled(); });
    --waiting_;
    if (token.is_cancelled()) return false;
    // Tested before the close, so a resume published just before it still returns true. With seen
    // 1, a quick resume and pause give 3: the loop waits again.
    if (version_ != seen) {
      seen = version_;
      continue;
    }
    return false;  // closed while paused
  }
}

size_t PauseSignal::waiting() const {
  std::lock_guard lock(mutex_);
  return waiting_;
}

bool PauseSignal::wait_until_paused(std::chrono::steady_clock::time_point deadline) {
  std::unique_lock lock(mutex_);
  return cv_.wait_until(lock, deadline, [&] { return value_.load(std::memory_order_relaxed); });
}

}  // namespace launcher_core::jobs
