// Captures the records written through the core logging hook while it lives.
#pragma once

#include <mutex>
#include <string>
#include <vector>

#include "base/log.h"

namespace orvi_test {

struct LogRecord {
  launcher_core::log::Level level;
  std::string target;
  std::string message;
  std::vector<launcher_core::log::Field> fields;

  std::string field(const std::string& name) const {
    // The first field of that name wins, and "<absent>" tells a missing field apart from an empty
    // value.
    for (const auto& f : fields)
      if (f.name == name) return f.value;
    return "<absent>";
  }
};

class LogCapture {
 public:
  LogCapture() {
    // The sink holds this, so overlapping captures must end in reverse order: each destructor puts
    // back the sink it found, and any other order could reinstall one whose object is gone.
    previous_ = launcher_core::log::set_sink([this](launcher_core::log::Level level, std::string_view target,
                                                    std::string_view message,
                                                    const std::vector<launcher_core::log::Field>& fields) {
      std::lock_guard lock(mutex_);
      records_.push_back({level, std::string(target), std::string(message), fields});
    });
  }
  ~LogCapture() { launcher_core::log::set_sink(previous_); }
  std::vector<LogRecord> records() const {
    std::lock_guard lock(mutex_);
    // A copy, so the caller can walk it while other threads go on logging.
    return records_;
  }

 private:
  mutable std::mutex mutex_;
  std::vector<LogRecord> records_;
  launcher_core::log::Sink previous_;
};

}  // namespace orvi_test
