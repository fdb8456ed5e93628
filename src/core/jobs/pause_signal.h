// The pause signal of one job: an observable "paused" flag shared by the job's table entry (the
// commands publish on it) and its handle (the body waits on it). Every publication raises a
// version; waiters wake on a new version, on cancellation or when the last publisher-side holder
// lets go (the signal is then closed).
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>

#include "core/jobs/cancel.h"

namespace launcher_core::jobs {

class PauseSignal : public std::enable_shared_from_this<PauseSignal> {
 public:
  // A new signal, not paused, with one publisher-side holder; it wakes its waiters when `token`
  // is cancelled.
  static std::shared_ptr<PauseSignal> create(const CancelToken& token);

  // Writes the value and raises the version (also when the value does not change).
  void publish(bool paused);
  // The current value, without waiting.
  bool is_paused() const { return value_.load(std::memory_order_acquire); }

  void add_holder();
  // Releases one publisher-side holder; the last one closes the signal and wakes every waiter.
  void release_holder();
  bool is_closed() const;

  // Between units of work: returns true at once while not paused (false when `token` is
  // cancelled); while paused, waits until resumed (true), cancelled (false) or closed (false).
  bool checkpoint(const CancelToken& token);

  // Waits until the value reads true (returns true) or the deadline passes (false). After the
  // signal closes while not paused it never turns true, so this runs to the deadline.
  bool wait_until_paused(std::chrono::steady_clock::time_point deadline);

  // Wakes every waiter so it re-examines the token.
  void notify_all();
  // How many checkpoints wait now.
  size_t waiting() const;

 private:
  PauseSignal() = default;

  mutable std::mutex mutex_;  // guards: version_, closed_, holders_ (value_ is written under it)
  std::condition_variable cv_;
  std::atomic<bool> value_{false};
  uint64_t version_ = 0;
  bool closed_ = false;
  int holders_ = 1;
  size_t waiting_ = 0;
};

}  // namespace launcher_core::jobs
