// One open claim: the fixed facts set when it opens (id, job, title, watched folder, content
// store, the CurseForge client for fingerprint look-ups, the snapshot publisher, opening time,
// the clock of the watcher's back-off), the entries whose states change as files arrive, and two
// wake-all signals: `rescan` (look at the folder again now) and `changed` (entries, notice or
// closed changed). The claim is shared by counted references; its one lock guards the entries,
// the notice, what the watcher saw of each folder file (and which it tries again later) and
// `closed`, and is never held across a wait, file work, a request or a callback.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "base/clock.h"
#include "core/claims/records.h"
#include "core/curseforge/client.h"

namespace launcher_core::claims {

// A wake-all signal: `notify` wakes every waiter; a waiter waits for a notification after the
// generation it read.
class WakeSignal {
 public:
  uint64_t generation() const;
  void notify() const;
  // True when notified after `seen` before the timeout.
  bool wait_after(uint64_t seen, std::chrono::milliseconds timeout) const;

 private:
  mutable std::mutex mutex_;  // guards: generation_
  mutable std::condition_variable cv_;
  mutable uint64_t generation_ = 0;
};

// What the watcher last recorded of a folder file.
struct SeenFile {
  uint64_t size = 0;
  int64_t modified = 0;
  bool operator==(const SeenFile&) const = default;
};

struct ClaimOpening {
  std::string id;
  std::string job_id;
  ShownText title = ShownText("", LocalText{});
  std::vector<ClaimEntry> entries;
  std::vector<std::filesystem::path> folders;  // none or one
  std::filesystem::path store_dir;             // the game directory's content store
  std::optional<curseforge::CurseForgeClient> curseforge;
  std::function<void(const ClaimSnapshot&)> on_snapshot;
  int64_t opened_at = 0;  // 100-nanosecond intervals since 1601-01-01 UTC
  bool moves_claimed = false;
  const Clock* clock = nullptr;  // the watcher's back-off; the system clock when null
};

// A folder file whose look failed in a way that may go otherwise later: when to look again, how
// long the last wait was, and what was computed of its unchanged bytes.
struct RetryLater {
  std::chrono::steady_clock::time_point at{};
  std::chrono::milliseconds wait{0};
  std::string sha1;  // empty: not computed
  std::optional<uint32_t> fingerprint;
};

class Claim {
 public:
  explicit Claim(ClaimOpening opening);

  // Fixed at opening; read without the lock.
  const std::string id;
  const std::string job_id;
  const ShownText title;
  const std::vector<std::filesystem::path> folders;
  const std::filesystem::path store_dir;
  const std::optional<curseforge::CurseForgeClient> curseforge;
  const std::function<void(const ClaimSnapshot&)> on_snapshot;
  const int64_t opened_at;
  const bool moves_claimed;
  const Clock& clock;

  WakeSignal rescan;
  WakeSignal changed;

  // Runs `f` on the guarded state under the claim's lock (keep it short: no waits, files,
  // requests or callbacks inside).
  template <class F>
  auto with_state(F&& f) {
    std::lock_guard lock(mutex_);
    return f(state_);
  }
  template <class F>
  auto with_state(F&& f) const {
    std::lock_guard lock(mutex_);
    return f(state_);
  }

  struct State {
    std::vector<ClaimEntry> entries;  // never grows, shrinks or reorders
    std::vector<ShownText> notice;  // what the player should know now, in order; none: nothing
    // The watched file whose failure the notice tells, while it does: the notice goes when that
    // file's next look ends otherwise. Whoever sets the notice for another cause clears this.
    std::optional<std::filesystem::path> notice_of;
    std::map<std::filesystem::path, SeenFile> seen;
    // Seen files the watcher looks at again after a back-off (dropped once a file changes).
    std::map<std::filesystem::path, RetryLater> retries;
    bool closed = false;
  };

  // Takes a snapshot and hands it to `on_snapshot` (outside the lock).
  void publish() const;

 private:
  mutable std::mutex mutex_;  // guards: state_
  State state_;
};

// A consistent copy of the claim, taken under its lock.
ClaimSnapshot claim_snapshot(const Claim& claim);

// The display text of a path (invalid UTF-8 replaced by U+FFFD).
std::string claim_display_path(const std::filesystem::path& path);

// A wall-clock time as 100-nanosecond intervals since 1601-01-01 UTC (the unit of `opened_at`
// and of scanned files' modified times).
int64_t claim_time_from_unix(int64_t seconds, int64_t nanoseconds);

}  // namespace launcher_core::claims
