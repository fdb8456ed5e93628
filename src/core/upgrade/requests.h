// The two in-memory maps around the pre-check: the running pre-checks by the request id the
// interface chose (so that it can cancel one), and the kept plans by their one-time token (so
// that the start takes the very plan that was shown). Each map has its own lock, held for one
// map operation only; a map that holds 16 entries is emptied before the next one goes in.
#pragma once

#include <cstddef>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>

#include "core/jobs/cancel.h"
#include "core/upgrade/records.h"

namespace launcher_core::upgrade {

inline constexpr size_t kUpgradeMapLimit = 16;

class PreviewRequests {
 public:
  struct Registration {
    std::string request_id;
    uint64_t serial = 0;  // 0: nothing registered
  };
  // Registers `token` under the request id unless it is absent or blank; a registration with the
  // same id is replaced (its token is not cancelled).
  Registration add(const std::optional<std::string>& request_id, const jobs::CancelToken& token);
  // Removes the registration only while it is still this one: a newer pre-check with the same id
  // stays cancellable.
  void remove(const Registration& registration);
  // Cancels and removes the pre-check registered under exactly this id; an unknown id is fine.
  void cancel(const std::string& request_id);
  size_t size() const;

 private:
  struct Entry {
    jobs::CancelToken token;
    uint64_t serial = 0;
  };
  mutable std::mutex mutex_;  // guards: entries_, next_serial_
  std::unordered_map<std::string, Entry> entries_;
  uint64_t next_serial_ = 1;
};

class UpgradePlans {
 public:
  // Keeps the plan under a fresh token (32 lower-case hex digits) and returns the token.
  std::string insert(UpgradePlan plan);
  // Removes and returns the plan; none for a token not (or no longer) held.
  std::optional<UpgradePlan> take(const std::string& token);
  void discard(const std::string& token);
  size_t size() const;

 private:
  mutable std::mutex mutex_;  // guards: plans_
  std::unordered_map<std::string, UpgradePlan> plans_;
};

}  // namespace launcher_core::upgrade
