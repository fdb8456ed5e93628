// The drop registry: token -> `DropEntry` of the newest recognised drop. A refill replaces the
// whole map (older tokens answer "drop.expired" from then on); a look-up copies entries without
// using tokens up; a take removes one token. The lock is held only to swap, copy or erase map
// nodes: icons, folder inspection and file work happen before and after, never under it.
// Entries released here may release the last hold on an unpack folder, whose deletion then runs
// on its own thread.
#pragma once

#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "core/drops/records.h"

namespace launcher_core::drops {

class DropRegistry {
 public:
  // Replaces every entry by `entries` (token, entry); the old entries are released after the lock.
  void refill(std::vector<std::pair<std::string, DropEntry>> entries);
  // Copies of the entries of `tokens` in their order (a repeated token twice); none when any
  // token is not held (the registry unchanged either way).
  std::optional<std::vector<DropEntry>> lookup(const std::vector<std::string>& tokens) const;
  // Removes the token and hands over its entry; none when it is not held.
  std::optional<DropEntry> take(const std::string& token);
  size_t size() const;

 private:
  mutable std::mutex mutex_;  // guards: entries_
  std::map<std::string, DropEntry> entries_;
};

}  // namespace launcher_core::drops
