// An event sink that keeps what it was given, and can be told to fail.
#pragma once

#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "app/events.h"

namespace orvi_test {

class RecordingSink : public launcher_app::events::EventSink {
 public:
  launcher_core::Status<std::string> deliver(std::string_view name, std::string_view payload) override {
    std::lock_guard lock(mutex_);
    if (fail_next_ > 0) {
      --fail_next_;
      return launcher_core::err(std::string("view refused the event"));
    }
    events_.emplace_back(std::string(name), std::string(payload));
    return launcher_core::ok_unit();
  }
  std::vector<std::pair<std::string, std::string>> events() const {
    std::lock_guard lock(mutex_);
    return events_;
  }
  void clear() {
    std::lock_guard lock(mutex_);
    events_.clear();
  }
  void fail_next(int n) {
    std::lock_guard lock(mutex_);
    fail_next_ = n;
  }

 private:
  mutable std::mutex mutex_;
  std::vector<std::pair<std::string, std::string>> events_;
  int fail_next_ = 0;
};

}  // namespace orvi_test
