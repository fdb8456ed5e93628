/*
 * Keeps track of pre-checks that can be cancelled and of plans waiting to be started. A caller
 * passes the `Registration` it got from `add` back to `remove` when its pre-check ends; `cancel`
 * may get there first, and `remove` then finds nothing to do. A plan goes in through `insert` and
 * leaves through `take` or `discard`.
 */
#include "core/upgrade/requests.h"

#include "base/uuid.h"
#include "core/text/unicode.h"

namespace launcher_core::upgrade {

PreviewRequests::Registration PreviewRequests::add(const std::optional<std::string>& request_id,
                                                   const jobs::CancelToken& token) {
  // Trimming serves only the blank test; the id is stored as given, so `cancel` needs it with the
  // same spaces. The empty registration has serial 0, which `remove` ignores.
  if (!request_id || text::trim(*request_id).empty()) return {};
  std::lock_guard lock(mutex_);
  // The pre-checks dropped here can no longer be cancelled by id, and their later `remove` does
  // nothing.
  if (entries_.size() >= kUpgradeMapLimit) entries_.clear();
  const uint64_t serial = next_serial_++;
  entries_.insert_or_assign(*request_id, Entry{token, serial});
  return Registration{*request_id, serial};
}

void PreviewRequests::remove(const Registration& registration) {
  if (registration.serial == 0) return;
  std::lock_guard lock(mutex_);
  auto it = entries_.find(registration.request_id);
  // If two pre-checks use id "x" with serials 1 and 2, the first one's `remove` finds serial 2 and
  // leaves the entry alone.
  if (it != entries_.end() && it->second.serial == registration.serial) entries_.erase(it);
}

void PreviewRequests::cancel(const std::string& request_id) {
  std::optional<jobs::CancelToken> token;
  {
    std::lock_guard lock(mutex_);
    auto it = entries_.find(request_id);
    if (it == entries_.end()) return;
    token = it->second.token;
    entries_.erase(it);
  }
  // Runs after the lock is released, so code set off by the cancellation can call this class again
  // without deadlocking on the mutex.
  token->cancel();
}

size_t PreviewRequests::size() const {
  std::lock_guard lock(mutex_);
  return entries_.size();
}

std::string UpgradePlans::insert(UpgradePlan plan) {
  std::string token = uuid::new_simple();
  std::lock_guard lock(mutex_);
  if (plans_.size() >= kUpgradeMapLimit) plans_.clear();
  plans_.insert_or_assign(token, std::move(plan));
  return token;
}

std::optional<UpgradePlan> UpgradePlans::take(const std::string& token) {
  std::lock_guard lock(mutex_);
  auto it = plans_.find(token);
  if (it == plans_.end()) return std::nullopt;
  // The plan is moved out before its entry is erased, all under one lock, so of two calls with the
  // same token only one gets it.
  UpgradePlan plan = std::move(it->second);
  plans_.erase(it);
  return plan;
}

void UpgradePlans::discard(const std::string& token) {
  std::lock_guard lock(mutex_);
  plans_.erase(token);
}

size_t UpgradePlans::size() const {
  std::lock_guard lock(mutex_);
  return plans_.size();
}

}  // namespace launcher_core::upgrade
