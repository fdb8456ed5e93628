/*
 * Keeps the entries of the latest drop by token, behind one mutex. refill replaces them all,
 * lookup copies entries and leaves them in place, and take removes the one it hands out.
 */
#include "core/drops/registry.h"

#include "base/uuid.h"

namespace launcher_core::drops {

std::string new_drop_token() { return uuid::new_simple(); }

void DropRegistry::refill(std::vector<std::pair<std::string, DropEntry>> entries) {
  std::map<std::string, DropEntry> next;
  for (auto& [token, entry] : entries) next.insert_or_assign(std::move(token), std::move(entry));
  {
    std::lock_guard lock(mutex_);
    entries_.swap(next);
  }
  // `next` now holds the previous drop's entries and lets them go here, outside the lock.
}

std::optional<std::vector<DropEntry>> DropRegistry::lookup(const std::vector<std::string>& tokens) const {
  std::vector<DropEntry> out;
  out.reserve(tokens.size());
  std::lock_guard lock(mutex_);
  for (const auto& token : tokens) {
    auto it = entries_.find(token);
    // One unknown token fails the whole lookup, so a caller never gets a partial list.
    if (it == entries_.end()) return std::nullopt;
    out.push_back(it->second);
  }
  return out;
}

std::optional<DropEntry> DropRegistry::take(const std::string& token) {
  std::lock_guard lock(mutex_);
  // Finding and removing happen under one lock, so of two calls with the same token only one gets
  // the entry.
  auto node = entries_.extract(token);
  if (node.empty()) return std::nullopt;
  return std::move(node.mapped());
}

size_t DropRegistry::size() const {
  std::lock_guard lock(mutex_);
  return entries_.size();
}

}  // namespace launcher_core::drops
