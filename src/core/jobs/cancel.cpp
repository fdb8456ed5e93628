/*
 * Copies of a token share one State, so cancelling through one shows in the others; its mutex
 * decides whether a registration racing with cancel joins the list or runs its callback itself.
 */
#include "core/jobs/cancel.h"

#include <algorithm>

namespace launcher_core::jobs {

CancelToken::CancelToken() : state_(std::make_shared<State>()) {}

void CancelToken::cancel() const {
  std::vector<std::pair<uint64_t, std::function<void()>>> run;
  {
    std::lock_guard lock(state_->mutex);
    if (state_->cancelled.exchange(true, std::memory_order_acq_rel)) return;
    run.swap(state_->callbacks);
  }
  // Run after the mutex is released, so a callback may itself call on_cancel or remove_callback
  // without deadlocking.
  for (auto& [id, cb] : run) cb();
}

uint64_t CancelToken::on_cancel(std::function<void()> callback) const {
  {
    std::lock_guard lock(state_->mutex);
    if (!state_->cancelled.load(std::memory_order_acquire)) {
      uint64_t id = state_->next_id++;
      state_->callbacks.emplace_back(id, std::move(callback));
      return id;
    }
  }
  callback();
  return 0;
}

// Once cancel has taken the list this finds nothing and does not wait, so the callback may still
// be running on return.
void CancelToken::remove_callback(uint64_t id) const {
  if (id == 0) return;
  std::lock_guard lock(state_->mutex);
  auto& cbs = state_->callbacks;
  cbs.erase(std::remove_if(cbs.begin(), cbs.end(), [&](auto& p) { return p.first == id; }),
            cbs.end());
}

}  // namespace launcher_core::jobs
