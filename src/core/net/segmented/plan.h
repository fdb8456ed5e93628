// The live segments of one segmented download and the rules that make them: the first split of a
// fresh download into equal 4 KiB-aligned parts, and the split that carves the tail off the
// segment expected to finish last so that an idle connection can fetch it. Also the small helpers
// the scheduler and the workers share: a header as text, a Content-Range value, the completeness
// test of a segment list.
//
// A segment is fetched in windows: each request asks for one window of it (about a second of the
// segment's own rate, less near the end of the file), and a split made for a healthy connection
// only takes bytes that no request has asked for yet, so a server never sends a byte that another
// range fetches again. Only a stalled range may be cut inside the window it is waiting for.
//
// A `SegmentState` is shared by the table, the scheduler and the segment's worker; its moving
// fields are atomics. `end` is only ever lowered, and only under the table's segment lock, so two
// splits never hand out the same bytes; `requested_to` is raised only under the same lock.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/clock.h"

namespace launcher_core::net::segmented {

// The window of a download filled in offset order (see `take_front`).
constexpr uint64_t kFrontWindowBytes = 4194304;

// One segment as the sidecar keeps it: bytes [start, end] (end inclusive), `written` of them stored.
struct SavedSegment {
  uint32_t id = 0;
  uint64_t start = 0;
  uint64_t end = 0;
  uint64_t written = 0;
  bool operator==(const SavedSegment&) const = default;
};

struct SegmentState {
  SegmentState(uint32_t id, uint64_t start, uint64_t end, uint64_t written,
               std::chrono::steady_clock::time_point created, uint64_t last_progress_ms);

  const uint32_t id;
  const uint64_t start;
  const std::chrono::steady_clock::time_point created;
  std::atomic<uint64_t> end;
  std::atomic<uint64_t> written;
  std::atomic<uint64_t> requested_to;  // first byte no request of this segment has asked for yet
  std::atomic<uint64_t> rate{0};  // bytes per second, 0 until measured
  std::atomic<uint64_t> last_progress_ms;
  std::atomic<bool> done{false};

  uint64_t cursor() const;     // start + written (saturating)
  uint64_t remaining() const;  // end + 1 - cursor, or 0
  SavedSegment saved() const;  // written capped at the segment's length
};
using SegmentPtr = std::shared_ptr<SegmentState>;

class SegmentTable {
 public:
  SegmentTable(std::vector<SegmentPtr> segments, uint32_t next_id, const Clock& clock);

  const Clock& clock() const { return clock_; }
  std::chrono::steady_clock::time_point started() const { return started_; }
  uint64_t elapsed_ms() const;  // since `started` on the table's clock

  std::vector<SegmentPtr> segments() const;
  size_t active_count() const;        // not done and with bytes left
  uint64_t remaining_total() const;
  uint64_t largest_remaining() const;
  uint64_t rate_of(uint32_t id) const;
  SegmentPtr find(uint32_t id) const;

  // Divides the first segment into `n` equal parts (each at least 512 KiB, 4 KiB-aligned); with
  // `max_part`, the first `n - 1` parts are at most that long and the last one holds the rest.
  void split_first(uint32_t n, uint64_t max_part = 0);
  struct Stolen {
    SegmentPtr segment;
    bool victim_stalled = false;
  };
  // Carves the tail off the segment that would take longest, for a thief running at `thief_rate`:
  // from a healthy segment only bytes beyond the window it has asked for, from a stalled one
  // (bytes written, then nothing for a second) also bytes of that window. A healthy segment is a
  // victim only with at least `min_seconds` of work left at its own rate.
  std::optional<Stolen> split_for_steal(uint64_t thief_rate, double min_seconds = 1.0);
  // Takes what follows the window asked for by the foremost segment that has at least a MiB
  // beyond it (a segment between windows keeps room for a whole front window), so that
  // connections leapfrog one another and the file fills in offset order. None when no segment
  // has that much left.
  std::optional<Stolen> take_front();

  struct Window {
    uint64_t first = 0;
    uint64_t last = 0;  // inclusive
    bool operator==(const Window&) const = default;
  };
  // The next request of `segment`: from its cursor, `bounded` to a window (a second of the
  // segment's rate, 2 MiB while it has none; at most half of a fair share of the bytes no request
  // has asked for yet; at least 512 KiB, and the whole rest when less than another 512 KiB would
  // follow), else to its end; `max_window`, when not 0, caps the window. Marks the window asked
  // for; none when the segment is complete.
  std::optional<Window> reserve_window(const SegmentPtr& segment, bool bounded, uint64_t max_window = 0);

 private:
  uint32_t draw_id();

  const Clock& clock_;
  const std::chrono::steady_clock::time_point started_;
  mutable std::mutex segments_mu_;  // guards: segments_ (and every lowering of a segment's end)
  std::vector<SegmentPtr> segments_;
  std::mutex id_mu_;  // guards: next_id_ (taken only inside segments_mu_)
  uint32_t next_id_;
};

// The segments, in order of `start`, tile [0, total) exactly and each is fully written.
bool segments_cover_file(const std::vector<SavedSegment>& segments, uint64_t total);

// A header value as text: none when absent, not visible ASCII (tab allowed), or blank.
std::optional<std::string> header_text(const std::optional<std::string>& value);

struct ContentRange {
  uint64_t start = 0;
  uint64_t end = 0;
  std::optional<uint64_t> total;  // none for "*"
  bool operator==(const ContentRange&) const = default;
};
// "bytes <start>-<end>/<total|*>"; none when it does not parse.
std::optional<ContentRange> parse_content_range(std::string_view text);

}  // namespace launcher_core::net::segmented
