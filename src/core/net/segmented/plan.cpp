/*
 * Keeps the table of byte ranges a file is fetched in and decides where they are cut. A range is
 * shared by lowering the end of one segment and adding a new segment for the bytes behind it, so
 * the two together cover what the one did before. Workers reserve windows and the splitting
 * methods choose their cuts under the same mutex, while progress counters are atomics that move
 * without it. Ends are inclusive, `requested_to` is exclusive. The free functions check saved
 * ranges for completeness and read the response headers that ranged answers depend on.
 */
#include "core/net/segmented/plan.h"

#include <algorithm>
#include <limits>

namespace launcher_core::net::segmented {

namespace {

constexpr uint64_t kHalfMiB = 524288;
constexpr uint64_t kMiB = 1048576;
// Bytes per second. It stands in for a stalled or not yet measured speed, which also keeps the
// divisions below from dividing by zero.
constexpr uint64_t kStalledRate = 32768;
constexpr uint64_t kFirstWindow = 2 * kMiB;
constexpr uint64_t kPage = 4096;

// Rounds up to a page boundary: 4097 becomes 8192, 4096 stays.
uint64_t align_up(uint64_t v) { return (v + kPage - 1) / kPage * kPage; }

uint64_t sat_add(uint64_t a, uint64_t b) {
  return a > std::numeric_limits<uint64_t>::max() - b ? std::numeric_limits<uint64_t>::max() : a + b;
}

std::string_view trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return s;
}

// Accepts surrounding blanks and one leading plus sign; an empty text or a lone plus gives
// nullopt.
std::optional<uint64_t> read_u64(std::string_view s) {
  s = trim(s);
  if (!s.empty() && s.front() == '+') s.remove_prefix(1);
  if (s.empty()) return std::nullopt;
  uint64_t v = 0;
  for (char c : s) {
    if (c < '0' || c > '9') return std::nullopt;
    const uint64_t d = static_cast<uint64_t>(c - '0');
    // Tested before multiplying, because the unsigned product would wrap silently.
    if (v > (std::numeric_limits<uint64_t>::max() - d) / 10) return std::nullopt;
    v = v * 10 + d;
  }
  return v;
}

}  // namespace

// `requested_to` starts at the cursor, meaning no request is in flight yet.
SegmentState::SegmentState(uint32_t id_, uint64_t start_, uint64_t end_, uint64_t written_,
                           std::chrono::steady_clock::time_point created_, uint64_t last_progress)
    : id(id_), start(start_), created(created_), end(end_), written(written_), requested_to(sat_add(start_, written_)),
      last_progress_ms(last_progress) {}

// The next offset to be written; for a full segment it is `end + 1`.
uint64_t SegmentState::cursor() const { return sat_add(start, written.load()); }

// A split may lower `end` below what was already written, so a cursor past the end counts as
// nothing left and the subtraction cannot wrap.
uint64_t SegmentState::remaining() const {
  const uint64_t c = cursor(), e = end.load();
  return c > e ? 0 : e + 1 - c;
}

SavedSegment SegmentState::saved() const {
  const uint64_t e = end.load();
  const uint64_t length = e + 1 - start;
  // `written` is cut to the segment's length for the same reason: start 0, end lowered to 999 and
  // 1200 bytes written are saved as 1000.
  return SavedSegment{id, start, e, std::min(length, written.load())};
}

SegmentTable::SegmentTable(std::vector<SegmentPtr> segments, uint32_t next_id, const Clock& clock)
    : clock_(clock), started_(clock.now_steady()), segments_(std::move(segments)), next_id_(next_id) {}

// Milliseconds since the table was made, the scale on which `last_progress_ms` is compared.
uint64_t SegmentTable::elapsed_ms() const {
  auto d = std::chrono::duration_cast<std::chrono::milliseconds>(clock_.now_steady() - started_).count();
  return d < 0 ? 0 : static_cast<uint64_t>(d);
}

std::vector<SegmentPtr> SegmentTable::segments() const {
  std::lock_guard lock(segments_mu_);
  // A copy of the pointers, so callers can walk it without the lock while splits add segments. The
  // segments themselves stay shared.
  return segments_;
}

size_t SegmentTable::active_count() const {
  std::lock_guard lock(segments_mu_);
  return static_cast<size_t>(std::count_if(segments_.begin(), segments_.end(),
                                           [](const SegmentPtr& s) { return !s->done.load() && s->remaining() > 0; }));
}

uint64_t SegmentTable::remaining_total() const {
  std::lock_guard lock(segments_mu_);
  uint64_t sum = 0;
  for (const auto& s : segments_) sum = sat_add(sum, s->remaining());
  return sum;
}

uint64_t SegmentTable::largest_remaining() const {
  std::lock_guard lock(segments_mu_);
  uint64_t best = 0;
  for (const auto& s : segments_) best = std::max(best, s->remaining());
  return best;
}

uint64_t SegmentTable::rate_of(uint32_t id) const {
  auto s = find(id);
  return s ? s->rate.load() : 0;
}

SegmentPtr SegmentTable::find(uint32_t id) const {
  std::lock_guard lock(segments_mu_);
  for (const auto& s : segments_)
    if (s->id == id) return s;
  return nullptr;
}

// Has its own mutex because the splitting methods call it while holding `segments_mu_`. The order
// is always that one first, then `id_mu_`.
uint32_t SegmentTable::draw_id() {
  std::lock_guard lock(id_mu_);
  return next_id_++;
}

// Cuts the front segment into up to `n` parts. For 10 MiB and `n` = 4 each part is 2.5 MiB; with
// `max_part` at 1 MiB the first three are 1 MiB and the last keeps the remaining 7 MiB. A segment
// shorter than `n` half MiB is left whole.
void SegmentTable::split_first(uint32_t n, uint64_t max_part) {
  if (n < 2) return;
  std::lock_guard lock(segments_mu_);
  if (segments_.empty()) return;
  SegmentPtr last = segments_.front();
  const uint64_t start = last->start, end = last->end.load();
  const uint64_t length = end + 1 - start;
  if (length < uint64_t{n} * kHalfMiB) return;
  uint64_t part = (length / n) / 4096 * 4096;
  if (max_part > 0) part = std::min(part, std::max(max_part / kPage * kPage, kHalfMiB));
  if (part < kHalfMiB) part = kHalfMiB;
  const uint64_t now_ms = elapsed_ms();
  for (uint32_t i = 1; i < n; ++i) {
    const uint64_t boundary = start + i * part;
    // Stops when the tail would fall under half a MiB; the previous part then keeps it.
    if (end + 1 - boundary < kHalfMiB) break;
    last->end.store(boundary - 1);
    auto next = std::make_shared<SegmentState>(draw_id(), boundary, end, 0, clock_.now_steady(), now_ms);
    segments_.push_back(next);
    last = next;
  }
}

// Picks the segment expected to need the longest and gives its tail to a new segment. Nullopt
// means nothing was changed.
std::optional<SegmentTable::Stolen> SegmentTable::split_for_steal(uint64_t thief_rate, double min_seconds) {
  const auto now = clock_.now_steady();
  const uint64_t now_ms = elapsed_ms();
  std::lock_guard lock(segments_mu_);
  SegmentPtr victim;
  bool victim_stalled = false;
  double best = -1.0;
  for (const auto& s : segments_) {
    if (s->done.load()) continue;
    const uint64_t written = s->written.load();
    // A new connection gets 1.5 s to deliver its first byte before its range may be taken.
    if (written == 0 && now - s->created < std::chrono::milliseconds(1500)) continue;
    const uint64_t last = s->last_progress_ms.load();
    // Stalled means that bytes have arrived before but none for over a second. Such a range can be
    // cut inside its open window and is not held to `min_seconds`.
    const bool stalled = written > 0 && (now_ms > last ? now_ms - last : 0) > 1000;
    const uint64_t left = s->remaining();
    double score = 0;
    if (stalled) {
      if (left < kHalfMiB) continue;
      // Seconds left at the assumed speed: 8 MiB score 256, far above a healthy 8 MiB at 4 MiB/s,
      // which scores 2.
      score = static_cast<double>(left) / kStalledRate;
    } else {
      // A healthy range keeps the window it asked for: only what lies beyond it can be shared.
      const uint64_t end = s->end.load(), from = std::max(s->cursor(), s->requested_to.load());
      if (from > end || end + 1 - from < kMiB) continue;
      score = static_cast<double>(left) / static_cast<double>(std::max(s->rate.load(), kStalledRate));
      if (score < min_seconds) continue;
    }
    if (score > best) {
      best = score;
      victim = s;
      victim_stalled = stalled;
    }
  }
  if (!victim) return std::nullopt;
  const uint64_t v = victim->remaining();
  // Read again because the victim kept writing during the scan. At least 1 MiB is needed for the
  // clamp below, whose lower bound must not exceed its upper one.
  if (v < kMiB) return std::nullopt;
  // Share the rest in proportion to the two speeds; a stalled victim counts as 32 KiB/s.
  const double victim_rate = victim_stalled ? kStalledRate : static_cast<double>(std::max(victim->rate.load(), kStalledRate));
  const double thief = static_cast<double>(std::max(thief_rate, kStalledRate));
  // With 8 MiB left, a victim at 1 MiB/s and a thief at 3 MiB/s, the victim keeps 2 MiB and the
  // thief gets 6.
  uint64_t keep = static_cast<uint64_t>(static_cast<double>(v) * victim_rate / (victim_rate + thief));
  keep = std::clamp<uint64_t>(keep, kHalfMiB, v - kHalfMiB);
  const uint64_t cursor = victim->cursor();
  uint64_t split = align_up(cursor + keep);
  if (!victim_stalled) split = std::max(split, align_up(victim->requested_to.load()));
  const uint64_t end = victim->end.load();
  // Rounding and the requested window can push the split towards or past the end, so the thief's
  // share is measured once more before anything is changed.
  if (split <= cursor || split > end || end + 1 - split < kHalfMiB) return std::nullopt;
  victim->end.store(split - 1);
  auto taken = std::make_shared<SegmentState>(draw_id(), split, end, 0, now, now_ms);
  segments_.push_back(taken);
  return Stolen{taken, victim_stalled};
}

// Takes the lowest offset that no request covers yet, so the file keeps filling from the front,
// whatever the speeds are.
std::optional<SegmentTable::Stolen> SegmentTable::take_front() {
  const auto now = clock_.now_steady();
  const uint64_t now_ms = elapsed_ms();
  std::lock_guard lock(segments_mu_);
  SegmentPtr victim;
  uint64_t best = std::numeric_limits<uint64_t>::max(), victim_end = 0;
  for (const auto& s : segments_) {
    if (s->done.load()) continue;
    // Without a window in flight the segment keeps room for the next one its worker asks for.
    const uint64_t asked = s->requested_to.load(), cursor = s->cursor();
    // A window asked up to 3145729 gives 3149824, the next page boundary, so the cut lies behind
    // the bytes in flight.
    const uint64_t from = asked > cursor ? align_up(asked) : align_up(sat_add(cursor, kFrontWindowBytes));
    const uint64_t end = s->end.load();
    if (from > end || end + 1 - from < kMiB) continue;
    if (from < best) {
      best = from;
      victim = s;
      victim_end = end;
    }
  }
  if (!victim) return std::nullopt;
  victim->end.store(best - 1);
  auto taken = std::make_shared<SegmentState>(draw_id(), best, victim_end, 0, now, now_ms);
  segments_.push_back(taken);
  return Stolen{taken, false};
}

std::optional<SegmentTable::Window> SegmentTable::reserve_window(const SegmentPtr& segment, bool bounded,
                                                                 uint64_t max_window) {
  // Reserving and splitting exclude each other, so a split sees either no request or the full
  // window, not one being chosen.
  std::lock_guard lock(segments_mu_);
  const uint64_t first = segment->cursor(), end = segment->end.load();
  if (first > end) return std::nullopt;
  uint64_t last = end;
  if (bounded) {
    uint64_t open = 0;
    // Over the unfinished segments, `open` adds up the bytes not requested so far, this segment's
    // included.
    uint64_t active = 0;
    for (const auto& s : segments_) {
      if (s->done.load() || s->remaining() == 0) continue;
      ++active;
      const uint64_t from = std::max(s->cursor(), s->requested_to.load()), e = s->end.load();
      if (from <= e) open = sat_add(open, e + 1 - from);
    }
    const uint64_t rate = segment->rate.load();
    uint64_t window = rate > 0 ? rate : kFirstWindow;
    if (max_window > 0) window = std::min(window, max_window);
    // About one second's worth at the current speed, or 2 MiB while none is measured, held to half
    // an even share of the open bytes. At 6 MiB/s with 16 MiB open and 4 active segments that is
    // 16 / 8 = 2 MiB. It does not go below half a MiB.
    window = std::max(std::min(window, open / (2 * std::max<uint64_t>(active, 1))), kHalfMiB);
    // A rest that exceeds the window by half a MiB or less is asked for in one go, which spares a
    // tiny last request.
    if (end + 1 - first > sat_add(window, kHalfMiB)) {
      uint64_t stop = (first + window) / kPage * kPage;
      if (stop <= first) stop = first + window;
      last = stop - 1;
    }
  }
  // The mark does not move back, even if a later window ends lower.
  segment->requested_to.store(std::max(segment->requested_to.load(), last + 1));
  return Window{first, last};
}

// True when the segments are full and follow one another from 0 to `total` without gap or overlap.
// 0 to 99 and 100 to 149, both full, cover 150; a duplicate fails, as its start is not the
// expected one.
bool segments_cover_file(const std::vector<SavedSegment>& segments, uint64_t total) {
  if (segments.empty() || total == 0) return false;
  auto sorted = segments;
  // Splits append new segments at the back of the table, so the list need not be in file order.
  std::stable_sort(sorted.begin(), sorted.end(), [](const SavedSegment& a, const SavedSegment& b) { return a.start < b.start; });
  uint64_t expected = 0;
  for (const auto& s : sorted) {
    if (s.start != expected || s.end < s.start || s.written != s.end + 1 - s.start) return false;
    expected = s.end + 1;
  }
  return expected == total;
}

// A byte outside tab and printable ASCII drops the whole value, as does one that is blank
// throughout. The loop reads unsigned chars, so bytes from 0x80 up compare as large, not negative.
std::optional<std::string> header_text(const std::optional<std::string>& value) {
  if (!value) return std::nullopt;
  for (unsigned char c : *value)
    if (!(c == '\t' || (c >= 0x20 && c <= 0x7e))) return std::nullopt;
  std::string_view t = *value;
  while (!t.empty() && (t.front() == ' ' || t.front() == '\t')) t.remove_prefix(1);
  while (!t.empty() && (t.back() == ' ' || t.back() == '\t')) t.remove_suffix(1);
  if (t.empty()) return std::nullopt;
  return std::string(t);
}

std::optional<ContentRange> parse_content_range(std::string_view text) {
  text = trim(text);
  if (text.size() < 6 || text.substr(0, 6) != "bytes ") return std::nullopt;
  text.remove_prefix(6);
  const auto slash = text.find('/');
  if (slash == std::string_view::npos) return std::nullopt;
  const std::string_view range = text.substr(0, slash), total = text.substr(slash + 1);
  const auto dash = range.find('-');
  if (dash == std::string_view::npos) return std::nullopt;
  auto start = read_u64(range.substr(0, dash));
  auto end = read_u64(range.substr(dash + 1));
  if (!start || !end) return std::nullopt;
  ContentRange out{*start, *end, std::nullopt};
  if (trim(total) != "*") {
    auto t = read_u64(total);
    if (!t) return std::nullopt;
    out.total = *t;
  }
  return out;
}

}  // namespace launcher_core::net::segmented
