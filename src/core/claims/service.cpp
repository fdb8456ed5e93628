/*
 * Opens claims, lists them, watches their folder and closes them. start_claim puts a claim on the
 * list, hands its watcher to `spawn` and returns a guard whose release ends all of it. The watcher
 * runs watch_claim_pass in a loop and sleeps on `rescan` between passes; skip and release wake it.
 * The service's lock guards the list and may be held while a claim's lock is taken, as in list(),
 * so code holding a claim's lock must not call into the service.
 */
#include "core/claims/service.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <set>

#include "base/uuid.h"
#include "core/claims/scan.h"
#include "core/content/store.h"

namespace launcher_core::claims {

namespace {

using StateKind = ClaimStateKind;

// The expected size of a file as a byte count: truncated; negative and NaN give 0, too large the
// largest count.
uint64_t claim_expected_bytes(double size) {
  if (!(size > 0)) return 0;
  // The literal rounds to 2^64 as a double, so `>=` sends that value to the maximum and the cast
  // below stays in range.
  if (size >= 18446744073709551615.0) return std::numeric_limits<uint64_t>::max();
  return static_cast<uint64_t>(size);
}

}  // namespace

std::string new_claim_id() { return uuid::new_simple(); }

int64_t claim_time_now() {
  const auto since = std::chrono::system_clock::now().time_since_epoch();
  const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(since).count();
  return claim_time_from_unix(ns / 1'000'000'000, ns % 1'000'000'000);
}

ClaimGuard::ClaimGuard(std::shared_ptr<ClaimService> service, std::shared_ptr<Claim> claim, jobs::CancelToken parent,
                       uint64_t parent_callback, jobs::CancelToken watch)
    : service_(std::move(service)), claim_(std::move(claim)), parent_(std::move(parent)),
      parent_callback_(parent_callback), watch_(std::move(watch)) {}

ClaimGuard::ClaimGuard(ClaimGuard&& other) noexcept
    : service_(std::move(other.service_)), claim_(std::move(other.claim_)), parent_(other.parent_),
      parent_callback_(std::exchange(other.parent_callback_, 0)), watch_(other.watch_) {}

ClaimGuard& ClaimGuard::operator=(ClaimGuard&& other) noexcept {
  if (this != &other) {
    // The claim held so far is closed first; overwriting the pointer alone would leave it listed
    // and its watcher running.
    release();
    service_ = std::move(other.service_);
    claim_ = std::move(other.claim_);
    parent_ = other.parent_;
    parent_callback_ = std::exchange(other.parent_callback_, 0);
    watch_ = other.watch_;
  }
  return *this;
}

ClaimGuard::~ClaimGuard() { release(); }

// A null claim means already released or moved away, so this runs once per claim. The job's
// callback is removed and only the watcher's token is cancelled, so ending a claim does not cancel
// the job.
void ClaimGuard::release() {
  if (!claim_) return;
  if (parent_callback_) parent_.remove_callback(std::exchange(parent_callback_, 0));
  watch_.cancel();
  // Set before the two signals, so that the watcher and wait_for_claims find the claim closed when
  // they wake.
  claim_->with_state([](Claim::State& s) { s.closed = true; });
  claim_->rescan.notify();
  claim_->changed.notify();
  // Unlisted before the closed snapshot is told: whoever hears it and asks the list finds the
  // claim gone, as the snapshot says.
  if (service_) service_->remove(claim_->id);
  claim_->publish();
  claim_.reset();
  service_.reset();
}

ClaimService::ClaimService(Options options) : options_(std::move(options)) {
  if (!options_.now) options_.now = &claim_time_now;
}

std::optional<ClaimGuard> ClaimService::start_claim(ClaimRequest request) {
  if (request.files.empty()) return std::nullopt;
  const content::store::ContentStore store{request.store_dir};
  ClaimOpening opening;
  opening.id = new_claim_id();
  opening.job_id = std::move(request.job_id);
  opening.title = std::move(request.title);
  for (auto& file : request.files) {
    // Bytes already in the store count as claimed from the start; if that holds for each file,
    // wait_for_claims returns at its first look. The test reads file.sha1 and so precedes the
    // move.
    const bool held = content::store::has_object(store, file.sha1);
    opening.entries.push_back({std::move(file), held ? ClaimState::claimed() : ClaimState::waiting()});
  }
  if (request.folder) opening.folders.push_back(std::move(*request.folder));
  opening.store_dir = std::move(request.store_dir);
  opening.curseforge = std::move(request.curseforge);
  opening.on_snapshot = std::move(request.on_snapshot);
  opening.opened_at = options_.now();
  opening.moves_claimed = request.moves_claimed;
  opening.clock = options_.clock;
  auto claim = std::make_shared<Claim>(std::move(opening));
  {
    // Listed before the watcher starts and the first snapshot goes out, so whoever hears of the
    // claim can find it by id.
    std::lock_guard lock(mutex_);
    claims_.push_back(claim);
  }
  // The watcher's token follows the job's; releasing the guard stops the watcher only.
  jobs::CancelToken watch;
  const uint64_t callback = request.job_cancel.on_cancel([watch] { watch.cancel(); });
  // The task owns a share of the claim, which therefore outlives a released guard until the
  // watcher ends. Without `spawn` no watcher is started here.
  if (options_.spawn) {
    options_.spawn([claim, watch, period = options_.watch_period] { watch_claim_folder(claim, watch, period); });
  }
  claim->publish();
  return ClaimGuard(shared_from_this(), claim, std::move(request.job_cancel), callback, watch);
}

std::vector<ClaimSnapshot> ClaimService::list() const {
  std::lock_guard lock(mutex_);
  std::vector<ClaimSnapshot> out;
  for (const auto& c : claims_) out.push_back(claim_snapshot(*c));
  return out;
}

std::shared_ptr<Claim> ClaimService::find(const std::string& id) const {
  std::lock_guard lock(mutex_);
  for (const auto& c : claims_)
    if (c->id == id) return c;
  return nullptr;
}

SkipOutcome ClaimService::skip(const std::string& id, uint32_t file_id, bool skipped) {
  auto claim = find(id);
  if (!claim) return SkipOutcome::NotFound;
  const auto outcome = claim->with_state([&](Claim::State& s) {
    for (auto& e : s.entries) {
      // A required entry is passed over like a foreign one, so a required id and an unknown id
      // both end at Required.
      if (e.file.file_id != file_id || e.file.required) continue;
      const auto kind = e.state.kind;
      if (skipped && (kind == StateKind::Waiting || kind == StateKind::Wrong)) {
        e.state = ClaimState::skipped();
        return SkipOutcome::Changed;
      }
      if (!skipped && kind == StateKind::Skipped) {
        // A Wrong entry that was skipped comes back as Waiting, without its `got`.
        e.state = ClaimState::waiting();
        return SkipOutcome::Changed;
      }
      return SkipOutcome::Unchanged;
    }
    return SkipOutcome::Required;
  });
  if (outcome != SkipOutcome::Changed) return outcome;
  claim->rescan.notify();
  claim->changed.notify();
  claim->publish();
  return outcome;
}

void ClaimService::remove(const std::string& id) {
  std::lock_guard lock(mutex_);
  std::erase_if(claims_, [&](const std::shared_ptr<Claim>& c) { return c->id == id; });
}

void watch_claim_pass(Claim& claim) {
  std::set<std::filesystem::path> listed;
  for (const auto& folder : claim.folders) {
    for (const auto& file : scan_claim_folder(folder)) {
      listed.insert(file.path);
      const SeenFile now{file.size, file.modified};
      // Read before the file work, so a retry's wait counts from the start of this look and not
      // from its failure.
      const auto at = claim.clock.now_steady();
      FileDigests digests;
      bool retried = false;
      // Records the file; a file of the same size and time as last pass is not looked at again
      // unless its back-off after a failure is over.
      const auto expected = claim.with_state([&](Claim::State& s) -> std::optional<bool> {
        const auto previous = s.seen.find(file.path);
        const bool unchanged = previous != s.seen.end() && previous->second == now;
        // Recorded before the look, so a file that ends as not wanted is not hashed on each pass.
        // A download still growing has a new size next time and is looked at again.
        s.seen.insert_or_assign(file.path, now);
        const auto retry = s.retries.find(file.path);
        if (unchanged) {
          if (retry == s.retries.end() || at < retry->second.at) return std::nullopt;
          retried = true;
          digests = FileDigests{retry->second.sha1, retry->second.fingerprint};
        } else if (retry != s.retries.end()) {
          s.retries.erase(retry);
        }
        for (const auto& e : s.entries)
          if (e.state.kind != StateKind::Claimed && claim_expected_bytes(e.file.size) == file.size) return true;
        return false;
      });
      if (!expected) continue;
      // Example with one open entry of 1000 bytes: an older file of 1000 bytes is hashed but not
      // looked up on CurseForge, an older one of 999 is left alone, and a new one of 999, if
      // within kMaxUnexpectedFile, is hashed and then may be looked up.
      const bool fresh = file.modified >= claim.opened_at;
      bool may_fingerprint = fresh;
      if (!*expected && !(fresh && file.size >= 1 && file.size <= kMaxUnexpectedFile)) {
        claim.with_state([&](Claim::State& s) { s.retries.erase(file.path); });
        continue;
      }
      if (!*expected) may_fingerprint = true;
      const auto outcome = match_claim_file(claim, file.path, may_fingerprint, true, &digests);
      if (outcome.kind == MatchOutcome::Kind::Failed) {
        // A store or a look-up is tried again after a growing wait; the player hears of the
        // failure once. A file that cannot be read waits for a change of its own.
        claim.with_state([&](Claim::State& s) {
          if (outcome.retry) {
            auto& later = s.retries[file.path];
            // A zero wait marks a fresh record. With a first wait of w the waits run w, 2w, 4w, up
            // to kRetryLongestWait.
            later.wait = later.wait.count() == 0 ? kRetryFirstWait : std::min(later.wait * 2, kRetryLongestWait);
            later.at = at + later.wait;
            later.sha1 = digests.sha1;
            later.fingerprint = digests.fingerprint;
          } else {
            s.retries.erase(file.path);
          }
          if (outcome.why && !retried) {
            s.notice = {*outcome.why};
            s.notice_of = file.path;
          }
        });
        if (!retried) {
          claim.changed.notify();
          claim.publish();
        }
        continue;
      }
      // The failure told for this file is over: its notice goes with it.
      const bool told_over = claim.with_state([&](Claim::State& s) {
        s.retries.erase(file.path);
        // A newly claimed file has already had its notice cleared and published by
        // match_claim_file, so this answers false for it.
        if (s.notice_of != file.path) return false;
        s.notice_of.reset();
        s.notice.clear();
        return true;
      });
      if (outcome.kind != MatchOutcome::Kind::WrongFile) {
        if (told_over) {
          claim.changed.notify();
          claim.publish();
        }
        continue;
      }
      const std::string name = file.path.has_filename() ? claim_display_path(file.path.filename()) : std::string();
      claim.with_state([&](Claim::State& s) {
        s.notice = {wrong_file_notice("下载文件夹里的「" + name + "」", name, outcome,
                                      s.entries[outcome.index].file.display_name)};
        // A wrong-version notice is not tied to a failure, so the file's next look does not take
        // it away as one that is over.
        s.notice_of.reset();
      });
      claim.changed.notify();
      claim.publish();
    }
  }
  // A file gone from the folders takes its wait and the notice told for it along.
  const bool told_over = claim.with_state([&](Claim::State& s) {
    std::erase_if(s.retries, [&](const auto& retry) { return !listed.contains(retry.first); });
    if (!s.notice_of || listed.contains(*s.notice_of)) return false;
    s.notice_of.reset();
    s.notice.clear();
    return true;
  });
  if (told_over) {
    claim.changed.notify();
    claim.publish();
  }
}

void watch_claim_folder(const std::shared_ptr<Claim>& claim, const jobs::CancelToken& cancel,
                        std::chrono::milliseconds period) {
  const WakeSignal& rescan = claim->rescan;
  // Lets a cancellation end the wait below at once. The callback refers into the claim, so it is
  // removed before this function gives up its use of the claim.
  const uint64_t callback = cancel.on_cancel([&rescan] { rescan.notify(); });
  while (!cancel.is_cancelled()) {
    watch_claim_pass(*claim);
    if (claim->with_state([](const Claim::State& s) { return s.closed; })) break;
    // A rescan given during the pass is lost; the next timed pass covers it.
    const uint64_t generation = claim->rescan.generation();
    // Tested after the generation is read: a cancellation that comes later has raised the
    // generation, so the wait returns at once.
    if (cancel.is_cancelled()) break;
    claim->rescan.wait_after(generation, period);
  }
  if (callback) cancel.remove_callback(callback);
}

}  // namespace launcher_core::claims
