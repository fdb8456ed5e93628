// The open claims of the running launcher: opening one for the hand-fetched files of a job (none
// for an empty list), the guard the job holds and whose release closes and unlists the claim and
// publishes its last snapshot, the list in opening order, finding a claim by id, the player's
// skip of an optional file, and the watcher that polls the claim's folder. Claims live in memory
// only. Locks: the list's lock, then a claim's own, never the other way round; neither is held
// across a wait, file work, a request, a signal or a callback.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "core/claims/claim.h"
#include "core/jobs/cancel.h"

namespace launcher_core::claims {

inline constexpr std::chrono::milliseconds kWatchPeriod{1500};
// Newer files of no expected size are looked at only up to this size.
inline constexpr uint64_t kMaxUnexpectedFile = 512ull * 1024 * 1024;
// A folder file whose store or look-up failed is looked at again after this wait, doubled after
// each further failure up to the longest; a file that cannot be read waits for a change.
inline constexpr std::chrono::milliseconds kRetryFirstWait{30'000};
inline constexpr std::chrono::milliseconds kRetryLongestWait{600'000};

class ClaimService;

// Held by the job that opened the claim; its release (destruction) closes the claim exactly once.
class ClaimGuard {
 public:
  ClaimGuard(ClaimGuard&& other) noexcept;
  ClaimGuard& operator=(ClaimGuard&& other) noexcept;
  ClaimGuard(const ClaimGuard&) = delete;
  ClaimGuard& operator=(const ClaimGuard&) = delete;
  ~ClaimGuard();

  const std::shared_ptr<Claim>& claim() const { return claim_; }

 private:
  friend class ClaimService;
  ClaimGuard(std::shared_ptr<ClaimService> service, std::shared_ptr<Claim> claim, jobs::CancelToken parent,
             uint64_t parent_callback, jobs::CancelToken watch);
  void release();

  std::shared_ptr<ClaimService> service_;
  std::shared_ptr<Claim> claim_;
  jobs::CancelToken parent_;
  uint64_t parent_callback_ = 0;
  jobs::CancelToken watch_;
};

// What a job hands over to open a claim.
struct ClaimRequest {
  std::string job_id;
  jobs::CancelToken job_cancel;
  ShownText title = ShownText("", LocalText{});
  std::vector<ManualFile> files;
  std::optional<std::filesystem::path> folder;  // resolved once, at opening
  std::filesystem::path store_dir;
  std::optional<curseforge::CurseForgeClient> curseforge;
  std::function<void(const ClaimSnapshot&)> on_snapshot;
  bool moves_claimed = false;
};

enum class SkipOutcome { Changed, Unchanged, NotFound, Required };

class ClaimService : public std::enable_shared_from_this<ClaimService> {
 public:
  struct Options {
    // Runs the watcher as a detached task (empty: the watcher is not started, for tests).
    std::function<void(std::function<void()>)> spawn;
    // The wall clock in the unit of `Claim::opened_at`.
    std::function<int64_t()> now;
    std::chrono::milliseconds watch_period = kWatchPeriod;
    const Clock* clock = nullptr;  // the watcher's back-off; the system clock when null
  };
  explicit ClaimService(Options options);

  // None for an empty file list (and then nothing else happens).
  std::optional<ClaimGuard> start_claim(ClaimRequest request);
  std::vector<ClaimSnapshot> list() const;
  std::shared_ptr<Claim> find(const std::string& id) const;
  // The player gives up an optional file (`skipped`) or takes it back; publishes on a change.
  SkipOutcome skip(const std::string& id, uint32_t file_id, bool skipped);

 private:
  friend class ClaimGuard;
  void remove(const std::string& id);

  Options options_;
  mutable std::mutex mutex_;  // guards: claims_
  std::vector<std::shared_ptr<Claim>> claims_;
};

// One pass of the watcher over the claim's folders (blocking: it hashes and may ask CurseForge).
// A file is looked at when it is new or changed, or when its back-off after a failure is over;
// the player is told of a file's failure once, not at every try.
void watch_claim_pass(Claim& claim);
// The watcher: passes until the claim closes or the token is cancelled, waiting `period` (or a
// rescan) between passes.
void watch_claim_folder(const std::shared_ptr<Claim>& claim, const jobs::CancelToken& cancel,
                        std::chrono::milliseconds period);

// A fresh claim id: a random version-4 UUID as 32 lowercase hexadecimal digits.
std::string new_claim_id();
// The current wall-clock time in the unit of `Claim::opened_at`.
int64_t claim_time_now();

}  // namespace launcher_core::claims
