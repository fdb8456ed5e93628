/*
 * Serves the machine's wall and steady clocks through one shared object, and keeps the wall time
 * read during static initialisation.
 */
#include "base/clock.h"

namespace launcher_core {
namespace {
class SystemClock final : public Clock {
 public:
  uint64_t now_unix_ms() const override {
    auto d = std::chrono::system_clock::now().time_since_epoch();
    auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(d).count();
    // A negative count cast to unsigned would wrap to a huge time.
    return ms < 0 ? 0 : static_cast<uint64_t>(ms);
  }
  std::chrono::steady_clock::time_point now_steady() const override {
    return std::chrono::steady_clock::now();
  }
};
}  // namespace

const Clock& system_clock() {
  // Built on first use, so the initialiser of kRunStarted can call it before main.
  static const SystemClock clock;
  return clock;
}

namespace {
// Read as the program's static objects are made, before main.
const uint64_t kRunStarted = system_clock().now_unix_ms();
}  // namespace

uint64_t run_started_unix_ms() { return kRunStarted; }

}  // namespace launcher_core
