// The recorder slot of a game session: the session's optional LaunchRecorder behind one mutex.
// Every call into the recorder (output batches, world mark, field changes and saves) goes through
// with(); finishing takes the recorder out, so calls that come later find none and do nothing.
#pragma once

#include <mutex>
#include <optional>
#include <utility>

#include "core/launch/record/store.h"

namespace launcher_core::launch::record {

class RecorderSlot {
 public:
  void put(LaunchRecorder recorder) {
    std::lock_guard lock(mutex_);
    recorder_.emplace(std::move(recorder));
  }
  // Calls f(LaunchRecorder&) under the lock when the slot holds a recorder; false when it is empty.
  template <class F>
  bool with(F&& f) {
    std::lock_guard lock(mutex_);
    if (!recorder_) return false;
    std::forward<F>(f)(*recorder_);
    return true;
  }
  // Empties the slot.
  std::optional<LaunchRecorder> take() {
    std::lock_guard lock(mutex_);
    std::optional<LaunchRecorder> out = std::move(recorder_);
    recorder_.reset();
    return out;
  }
  std::optional<std::string> record_id() {
    std::lock_guard lock(mutex_);
    if (!recorder_) return std::nullopt;
    return recorder_->record().id;
  }

 private:
  std::mutex mutex_;  // guards: recorder_
  std::optional<LaunchRecorder> recorder_;
};

}  // namespace launcher_core::launch::record
