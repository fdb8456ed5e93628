// The accounts generation: a counter that changes whenever the selected account changes. The
// account store owns one; every launch authorisation made under it shares it, so the last test
// before a game starts and the start itself can hold its lock.
#pragma once

#include <cstdint>
#include <mutex>

namespace launcher_core::auth {

class AccountGeneration {
 public:
  explicit AccountGeneration(uint64_t value = 0) : value_(value) {}
  uint64_t read() const {
    std::lock_guard lock(mutex_);
    return value_;
  }
  uint64_t raise() {
    std::lock_guard lock(mutex_);
    return ++value_;
  }
  // The last test before a process start and the start itself run under this lock.
  std::unique_lock<std::mutex> lock() const { return std::unique_lock(mutex_); }
  // The value while the caller holds lock().
  uint64_t value_locked() const { return value_; }

 private:
  mutable std::mutex mutex_;  // guards: value_
  uint64_t value_;
};

}  // namespace launcher_core::auth
