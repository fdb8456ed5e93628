// A bounded in-memory cache of values that stay fresh for a fixed time, keyed by text: the search
// pages, project details and server answers of the discover pages. A fresh value is handed out
// as a copy; a stale one is removed when its key is read. A full cache makes room for a new key
// by dropping every stale entry and then, still full, the one stored earliest. The mutex is held
// only for one look-up or one store, never while a value is fetched.
#pragma once

#include <algorithm>
#include <chrono>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>

#include "base/clock.h"

namespace launcher_core::discover {

template <class V>
class FreshCache {
 public:
  FreshCache(const Clock& clock, size_t capacity, std::chrono::steady_clock::duration time_to_live)
      : clock_(clock), capacity_(capacity), ttl_(time_to_live) {}

  // A copy of the value while it is fresh (younger than the time to live); a stale entry is
  // removed and answers nothing.
  std::optional<V> get(const std::string& key) {
    const auto now = clock_.now_steady();
    std::lock_guard lock(mutex_);
    auto it = entries_.find(key);
    if (it == entries_.end()) return std::nullopt;
    if (fresh(it->second, now)) return it->second.value;
    entries_.erase(it);
    return std::nullopt;
  }

  // Stores the value under the key now, replacing an entry of the same key.
  void put(const std::string& key, V value) {
    const auto now = clock_.now_steady();
    std::lock_guard lock(mutex_);
    if (entries_.size() >= capacity_ && !entries_.contains(key)) {
      std::erase_if(entries_, [&](const auto& kv) { return !fresh(kv.second, now); });
      if (entries_.size() >= capacity_ && !entries_.empty()) {
        auto oldest = std::min_element(entries_.begin(), entries_.end(), [](const auto& a, const auto& b) {
          return a.second.stored_at < b.second.stored_at;
        });
        entries_.erase(oldest);
      }
    }
    entries_.insert_or_assign(key, Entry{now, std::move(value)});
  }

  size_t size() const {
    std::lock_guard lock(mutex_);
    return entries_.size();
  }

 private:
  struct Entry {
    std::chrono::steady_clock::time_point stored_at;
    V value;
  };
  bool fresh(const Entry& e, std::chrono::steady_clock::time_point now) const {
    // A reading before the store (a clock that went back) counts as age zero.
    const auto age = now > e.stored_at ? now - e.stored_at : std::chrono::steady_clock::duration::zero();
    return age < ttl_;
  }

  const Clock& clock_;
  const size_t capacity_;
  const std::chrono::steady_clock::duration ttl_;
  mutable std::mutex mutex_;  // guards: entries_
  std::unordered_map<std::string, Entry> entries_;
};

}  // namespace launcher_core::discover
