// Wall and monotonic clocks behind one small interface, so tests can replace time.
// Production code takes a `const Clock&` (or uses system_clock()); tests pass a ManualClock.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>

namespace launcher_core {

class Clock {
 public:
  virtual ~Clock() = default;
  // Milliseconds since the Unix epoch (UTC); 0 when the system clock is before 1970.
  virtual uint64_t now_unix_ms() const = 0;
  // A monotonic reading; only differences mean anything.
  virtual std::chrono::steady_clock::time_point now_steady() const = 0;
};

// The real clocks of the machine.
const Clock& system_clock();
// When this run of the program began (the system clock as the program started, before main).
uint64_t run_started_unix_ms();

// A clock that moves only when told to.
class ManualClock final : public Clock {
 public:
  explicit ManualClock(uint64_t unix_ms = 1'700'000'000'000ULL) : unix_ms_(unix_ms) {}
  uint64_t now_unix_ms() const override { return unix_ms_.load(); }
  std::chrono::steady_clock::time_point now_steady() const override {
    return std::chrono::steady_clock::time_point(std::chrono::milliseconds(steady_ms_.load()));
  }
  void advance(std::chrono::milliseconds d) {
    unix_ms_ += static_cast<uint64_t>(d.count());
    steady_ms_ += d.count();
  }
  void set_unix_ms(uint64_t ms) { unix_ms_ = ms; }

 private:
  std::atomic<uint64_t> unix_ms_;
  std::atomic<int64_t> steady_ms_{1'000'000};
};

}  // namespace launcher_core
