#include "core/net/segmented/trail.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "core/fs/atomic.h"
#include "core/net/download/part_file.h"

namespace launcher_core::net::segmented {

namespace {
constexpr size_t kTrailChunk = 262144;
constexpr int kTurnChunks = 64;
}  // namespace

TrailDigest::TrailDigest(std::filesystem::path target, std::shared_ptr<const SegmentTable> table, uint64_t total,
                         download::Poster pool)
    : target_(std::move(target)), table_(std::move(table)), total_(total), pool_(std::move(pool)),
      buf_(new char[kTrailChunk]) {}

TrailDigest::~TrailDigest() {
  if (fd_ >= 0) ::close(fd_);
  if (base_fd_ >= 0) ::close(base_fd_);
}

void TrailDigest::poke() {
  // Already set: a pass is queued or running and will look for these bytes too.
  if (pending_.exchange(true)) return;
  {
    std::lock_guard lock(mu_);
    if (running_ || stopped_.load() || doubt_.load()) return;
    running_ = true;
  }
  pool_([self = shared_from_this()] { self->pump(); });
}

void TrailDigest::pump() {
  bool more = false;
  {
    std::lock_guard work(work_mu_);
    if (!stopped_.load()) {
      pending_.store(false);
      // A bounded turn, then the pass queues again behind the pool's other work (file closes).
      for (int budget = kTurnChunks; !stopped_.load() && !doubt_.load();) {
        if (!step()) break;
        if (--budget == 0) {
          more = true;
          break;
        }
      }
      if (!stopped_.load() && !doubt_.load()) join_passed();
    }
  }
  {
    std::lock_guard lock(mu_);
    // A poke that came during this turn found it running: look again for its bytes.
    if (stopped_.load() || doubt_.load() || (!more && !pending_.load())) {
      running_ = false;
      return;
    }
  }
  pool_([self = shared_from_this()] { self->pump(); });
}

bool TrailDigest::step() {
  if (hashed_ >= total_) return false;
  if (seg_ && hashed_ > seg_->end.load() + 1) {  // the range was cut below bytes already hashed
    doubt_.store(true);
    return false;
  }
  if (!seg_ || hashed_ < seg_->start || hashed_ > seg_->end.load()) {
    SegmentPtr next;
    for (const auto& s : table_->segments())
      if (s->start <= hashed_ && hashed_ <= s->end.load()) next = s;
    if (!next) return false;
    // The range left behind must end exactly where the digest stands: else its end moved below
    // bytes already hashed.
    if (seg_ && seg_->end.load() + 1 != hashed_) {
      doubt_.store(true);
      return false;
    }
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
    seg_ = std::move(next);
  }
  const uint64_t end = seg_->end.load();
  const uint64_t limit = std::min(end + 1, seg_->cursor());
  if (limit <= hashed_) return false;
  if (fd_ < 0) {
    fd_ = ::open(download::segment_file_path(target_, seg_->id).c_str(), O_RDONLY | O_CLOEXEC);
    if (fd_ < 0) {
      doubt_.store(true);
      return false;
    }
  }
  const size_t want = static_cast<size_t>(std::min<uint64_t>(limit - hashed_, kTrailChunk));
  ssize_t n = ::pread(fd_, buf_.get(), want, static_cast<off_t>(hashed_ - seg_->start));
  if (n < 0 && errno == EINTR) return true;
  if (n < 0) {
    doubt_.store(true);
    return false;
  }
  if (n == 0) return false;  // still in the writer's buffer
  // A range cut short while this chunk was read: its bytes past the new end belong to another range.
  if (seg_->end.load() + 1 < hashed_ + static_cast<uint64_t>(n)) {
    doubt_.store(true);
    return false;
  }
  sha_.update(buf_.get(), static_cast<size_t>(n));
  hashed_ += static_cast<uint64_t>(n);
  return true;
}

void TrailDigest::join_passed() {
  while (!join_broken_ && !stopped_.load()) {
    const auto segments = table_->segments();
    if (base_fd_ < 0) {
      // Only once the first range's worker has left it for good: no buffered byte of it is
      // still on its way to that file.
      for (const auto& s : segments)
        if (s->start == 0 && s->done.load() && s->end.load() < hashed_) {
          base_fd_ = ::open(download::segment_file_path(target_, s->id).c_str(), O_WRONLY | O_CLOEXEC);
          if (base_fd_ < 0) {
            join_broken_ = true;
            return;
          }
          joined_ = s->end.load() + 1;
        }
      if (base_fd_ < 0) return;
      continue;
    }
    SegmentPtr seg;
    for (const auto& s : segments)
      if (s->start == joined_) seg = s;
    if (!seg || seg->end.load() >= hashed_) return;  // the next range is not hashed through yet
    const uint64_t length = seg->end.load() + 1 - seg->start;
    const int in = ::open(download::segment_file_path(target_, seg->id).c_str(), O_RDONLY | O_CLOEXEC);
    if (in < 0) {
      join_broken_ = true;
      return;
    }
    loff_t in_off = 0, out_off = static_cast<loff_t>(joined_);
    uint64_t copied = 0;
    while (copied < length) {
      const ssize_t n = ::copy_file_range(in, &in_off, base_fd_, &out_off, static_cast<size_t>(length - copied), 0);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) break;
      copied += static_cast<uint64_t>(n);
    }
    ::close(in);
    // A copy cut short (or refused by the kernel) leaves the rest to the assembly.
    if (copied < length) {
      join_broken_ = true;
      return;
    }
    joined_ += length;
    (void)fs::atomic::remove_with_retry(download::segment_file_path(target_, seg->id));
  }
}

TrailResult TrailDigest::finish() {
  stopped_.store(true);
  // A turn that runs ends within one chunk; one still queued finds the digest stopped.
  std::lock_guard work(work_mu_);
  TrailResult out;
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
  if (base_fd_ >= 0) {
    // A copy cut short leaves bytes past the joined prefix: the file ends where the prefix does.
    if (::ftruncate(base_fd_, static_cast<off_t>(joined_)) != 0) doubt_.store(true);
    ::close(base_fd_);
    base_fd_ = -1;
  }
  out.joined = joined_;
  if (finished_ || doubt_.load()) return out;
  finished_ = true;
  out.hashed = HashedPrefix{std::move(sha_), hashed_};
  return out;
}

}  // namespace launcher_core::net::segmented
