// A cancellation token shared by a job's table entry, its handle and whatever the body hands it
// to. Cancelling is one-way and atomic; callbacks registered on it run once, on the thread that
// cancels (or at once when registered on a cancelled token).
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

namespace launcher_core::jobs {

class CancelToken {
 public:
  CancelToken();

  void cancel() const;
  bool is_cancelled() const { return state_->cancelled.load(std::memory_order_acquire); }

  // Registers a callback run when the token is cancelled; returns an id for remove_callback.
  // On a token already cancelled the callback runs at once (and 0 is returned).
  uint64_t on_cancel(std::function<void()> callback) const;
  void remove_callback(uint64_t id) const;

 private:
  struct State {
    std::atomic<bool> cancelled{false};
    std::mutex mutex;  // guards: next_id, callbacks
    uint64_t next_id = 1;
    std::vector<std::pair<uint64_t, std::function<void()>>> callbacks;
  };
  std::shared_ptr<State> state_;
};

}  // namespace launcher_core::jobs
