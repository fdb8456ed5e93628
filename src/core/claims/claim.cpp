/*
 * Provides the counter that waiting threads sleep on, and copies a claim's state into snapshots
 * for its callback.
 */
#include "core/claims/claim.h"

#include "core/text/unicode.h"

namespace launcher_core::claims {

uint64_t WakeSignal::generation() const {
  std::lock_guard lock(mutex_);
  return generation_;
}

void WakeSignal::notify() const {
  {
    // The counter changes under the lock, so a waiter cannot miss it between testing the condition
    // and falling asleep. Notifying after the lock is released spares woken threads from blocking
    // on it.
    std::lock_guard lock(mutex_);
    ++generation_;
  }
  cv_.notify_all();
}

// Take `seen` from generation() before looking for work. A notify in between then ends the wait at
// once: with seen 4 and the counter at 5, it returns true without sleeping. False means the
// timeout passed with no change.
bool WakeSignal::wait_after(uint64_t seen, std::chrono::milliseconds timeout) const {
  std::unique_lock lock(mutex_);
  return cv_.wait_for(lock, timeout, [&] { return generation_ != seen; });
}

Claim::Claim(ClaimOpening o)
    : id(std::move(o.id)), job_id(std::move(o.job_id)), title(std::move(o.title)), folders(std::move(o.folders)),
      store_dir(std::move(o.store_dir)), curseforge(std::move(o.curseforge)), on_snapshot(std::move(o.on_snapshot)),
      opened_at(o.opened_at), moves_claimed(o.moves_claimed),
      clock(o.clock ? *o.clock : system_clock()) {
  state_.entries = std::move(o.entries);
}

void Claim::publish() const {
  if (on_snapshot) on_snapshot(claim_snapshot(*this));
}

std::string claim_display_path(const std::filesystem::path& path) { return text::from_utf8_lossy(path.native()); }

ClaimSnapshot claim_snapshot(const Claim& claim) {
  ClaimSnapshot s;
  s.id = claim.id;
  s.job_id = claim.job_id;
  s.title = claim.title.words;
  s.title_text = claim.title.text;
  for (const auto& folder : claim.folders) s.watching.push_back(claim_display_path(folder));
  s.moves_claimed = claim.moves_claimed;
  // Entries, notices and the closed flag are read in a single call, so they describe the same
  // state.
  claim.with_state([&](const Claim::State& state) {
    s.entries = state.entries;
    if (!state.notice.empty()) {
      std::string joined;
      for (const auto& n : state.notice) {
        // Two notices A and B become "A；B"; with none, the notice stays unset.
        joined += (joined.empty() ? "" : "；") + n.words;
        s.notice_texts.push_back(n.text);
      }
      s.notice = std::move(joined);
    }
    s.closed = state.closed;
  });
  return s;
}

// Counts 100-nanosecond units from 1601. Zero seconds and 250 nanoseconds give 116444736000000000
// + 2, as the division drops the remainder.
int64_t claim_time_from_unix(int64_t seconds, int64_t nanoseconds) {
  constexpr int64_t kUnixEpochIn1601Seconds = 11644473600;
  return (seconds + kUnixEpochIn1601Seconds) * 10'000'000 + nanoseconds / 100;
}

}  // namespace launcher_core::claims
