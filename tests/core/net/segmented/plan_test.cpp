// The pure rules of a segmented download: the first split, the split for stealing, the
// Content-Range reader, the completeness test, the sidecar's written form, its reading and the
// resume check, the digest that trails the download in offset order, and the assembly of segment
// files.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>

#include "core/fs/sha1.h"
#include "core/net/download/part_file.h"
#include "core/net/segmented/assemble.h"
#include "core/net/segmented/plan.h"
#include "core/net/segmented/sidecar.h"
#include "core/net/segmented/trail.h"
#include "fakes/download_routes.h"
#include "support/temp_dir.h"

using namespace launcher_core;
using namespace launcher_core::net::segmented;
using launcher_core::net::download::part_meta_path;
using launcher_core::net::download::segment_file_path;
namespace fsys = std::filesystem;
using namespace std::chrono_literals;

namespace {

constexpr uint64_t kMiB = 1048576;

std::shared_ptr<SegmentTable> table_of(const ManualClock& clock, uint64_t size) {
  auto first = std::make_shared<SegmentState>(0, 0, size - 1, 0, clock.now_steady(), 0);
  return std::make_shared<SegmentTable>(std::vector<SegmentPtr>{first}, 1, clock);
}

std::vector<std::pair<uint64_t, uint64_t>> ranges(const SegmentTable& t) {
  std::vector<std::pair<uint64_t, uint64_t>> out;
  for (const auto& s : t.segments()) out.emplace_back(s->start, s->end.load());
  return out;
}

std::vector<std::string> files_in(const fsys::path& dir) {
  std::vector<std::string> out;
  for (const auto& e : fsys::directory_iterator(dir)) out.push_back(e.path().filename().string());
  std::sort(out.begin(), out.end());
  return out;
}

void write_file(const fsys::path& p, const std::string& bytes) {
  fsys::create_directories(p.parent_path());
  std::ofstream(p, std::ios::binary) << bytes;
}

}  // namespace

TEST(SegmentPlan, FirstSplitMakesEqualAlignedPartsOrNone) {
  ManualClock clock;
  {
    auto t = table_of(clock, 10000000);
    t->split_first(4);
    EXPECT_EQ(ranges(*t), (std::vector<std::pair<uint64_t, uint64_t>>{
                              {0, 2498559}, {2498560, 4997119}, {4997120, 7495679}, {7495680, 9999999}}));
  }
  {
    auto t = table_of(clock, 3 * 524288 - 1);
    t->split_first(3);
    EXPECT_EQ(t->segments().size(), 1u);
  }
  {
    auto t = table_of(clock, 3 * 524288);
    t->split_first(3);
    EXPECT_EQ(ranges(*t), (std::vector<std::pair<uint64_t, uint64_t>>{{0, 524287}, {524288, 1048575}, {1048576, 1572863}}));
  }
}

TEST(SegmentPlan, StealingCarvesTheSlowestTailInProportionToSpeed) {
  ManualClock clock;
  auto t = table_of(clock, 10 * kMiB + 4096);
  auto victim = t->segments().front();
  victim->written.store(4096);
  victim->rate.store(kMiB);
  clock.advance(2s);
  victim->last_progress_ms.store(t->elapsed_ms());
  auto stolen = t->split_for_steal(kMiB);
  ASSERT_TRUE(stolen);
  EXPECT_FALSE(stolen->victim_stalled);
  EXPECT_EQ(victim->end.load() + 1, stolen->segment->start);
  EXPECT_EQ(victim->remaining(), 5 * kMiB);
  EXPECT_EQ(stolen->segment->remaining(), 5 * kMiB);
  EXPECT_EQ(stolen->segment->id, 1u);

  // A segment that ends within a second, or a fresh one with nothing written, is left alone.
  auto fresh = table_of(clock, 8 * kMiB);
  EXPECT_FALSE(fresh->split_for_steal(kMiB));  // created just now
  clock.advance(1500ms);
  EXPECT_TRUE(fresh->split_for_steal(kMiB));
  auto fast = table_of(clock, kMiB);
  clock.advance(2s);
  fast->segments().front()->rate.store(2 * kMiB);
  EXPECT_FALSE(fast->split_for_steal(kMiB));
  // The ramp on a short tick accepts a healthy range with less work left (here half a second).
  auto short_tick = table_of(clock, 4 * kMiB);
  clock.advance(2s);
  short_tick->segments().front()->written.store(kMiB);
  short_tick->segments().front()->rate.store(6 * kMiB);
  short_tick->segments().front()->last_progress_ms.store(short_tick->elapsed_ms());
  EXPECT_FALSE(short_tick->split_for_steal(kMiB));
  EXPECT_TRUE(short_tick->split_for_steal(kMiB, 0.4));
  // A stalled segment with 900 KiB left is chosen but too small to split.
  auto stalled = table_of(clock, 900 * 1024 + 4096);
  stalled->segments().front()->written.store(4096);
  clock.advance(3s);
  EXPECT_FALSE(stalled->split_for_steal(kMiB));
}

TEST(SegmentPlan, RequestsAskForWindowsAndAHealthyRangeKeepsTheWindowItAskedFor) {
  ManualClock clock;
  // Window sizes: none measured gives 2 MiB; a measured rate gives a second of it; half a fair
  // share of what nobody has asked for caps it; at least 512 KiB; a rest within another 512 KiB is
  // taken whole; unbounded asks for everything.
  struct Case {
    uint64_t size;
    uint64_t rate;
    bool bounded;
    uint64_t last;
  };
  for (const Case& c : std::vector<Case>{{64 * kMiB, 0, true, 2 * kMiB - 1},
                                         {64 * kMiB, 3 * kMiB, true, 3 * kMiB - 1},
                                         {8 * kMiB, 7 * kMiB, true, 4 * kMiB - 1},
                                         {kMiB, 0, true, kMiB - 1},
                                         {64 * kMiB, 4096, true, kMiB / 2 - 1},
                                         {64 * kMiB, 0, false, 64 * kMiB - 1}}) {
    auto t = table_of(clock, c.size);
    auto seg = t->segments().front();
    seg->rate.store(c.rate);
    auto w = t->reserve_window(seg, c.bounded);
    ASSERT_TRUE(w);
    EXPECT_EQ(*w, (SegmentTable::Window{0, c.last})) << c.size << " " << c.rate;
    EXPECT_EQ(seg->requested_to.load(), c.last + 1);
  }

  // 10 MiB at 1 MiB/s with its first 2 MiB asked for: a thief of the same speed would take half
  // of the rest, but only what lies past the window is shared.
  auto t = table_of(clock, 10 * kMiB);
  auto victim = t->segments().front();
  clock.advance(2s);
  ASSERT_TRUE(t->reserve_window(victim, true));
  victim->written.store(kMiB);
  victim->rate.store(kMiB);
  victim->last_progress_ms.store(t->elapsed_ms());
  victim->requested_to.store(8 * kMiB);  // a later, larger window
  auto stolen = t->split_for_steal(kMiB);
  ASSERT_TRUE(stolen);
  EXPECT_EQ(stolen->segment->start, 8 * kMiB);
  EXPECT_EQ(victim->end.load(), 8 * kMiB - 1);
  // Nothing past its window is left: a healthy range is not split again...
  EXPECT_FALSE(t->split_for_steal(kMiB));
  // ...but once it stalls, its waiting window is shared.
  clock.advance(3s);
  stolen->segment->done.store(true);
  auto rescue = t->split_for_steal(kMiB);
  ASSERT_TRUE(rescue);
  EXPECT_TRUE(rescue->victim_stalled);
  EXPECT_LT(rescue->segment->start, 8 * kMiB);
  EXPECT_GT(rescue->segment->start, kMiB);
}

TEST(SegmentPlan, ContentRangeAndCoverage) {
  struct Case {
    const char* text;
    std::optional<ContentRange> want;
  };
  for (const Case& c : {Case{"bytes 0-1023/4096", ContentRange{0, 1023, 4096}}, Case{"bytes 0-1023/*", ContentRange{0, 1023, std::nullopt}},
                        Case{" bytes 1 - 2 / 3 ", ContentRange{1, 2, 3}}, Case{"bytes */4096", std::nullopt},
                        Case{"Bytes 0-1/2", std::nullopt}, Case{"bytes 5-/10", std::nullopt},
                        Case{"bytes 0-1/99999999999999999999", std::nullopt}})
    EXPECT_EQ(parse_content_range(c.text), c.want) << c.text;
  EXPECT_FALSE(header_text(std::string("   ")));
  EXPECT_FALSE(header_text(std::string("a\x80")));
  EXPECT_EQ(header_text(std::string(" \"v1\" ")), "\"v1\"");

  EXPECT_FALSE(segments_cover_file({{0, 0, 99, 100}}, 101));
  EXPECT_TRUE(segments_cover_file({{1, 100, 199, 100}, {0, 0, 99, 100}}, 200));
  EXPECT_FALSE(segments_cover_file({{1, 100, 199, 99}, {0, 0, 99, 100}}, 200));
  EXPECT_FALSE(segments_cover_file({}, 0));
}

TEST(Sidecar, WrittenFormReadingAndResumeCheck) {
  PartMeta meta{12582912, std::nullopt, "Tue, 04 Mar 2025 10:15:00 GMT",
                {{0, 0, 4194303, 1048576}, {1, 4194304, 8388607, 4194304}, {2, 8388608, 12582911, 0}}};
  const std::string text = write_part_meta_text(meta);
  EXPECT_EQ(text.rfind(
                "{\n  \"totalSize\": 12582912,\n  \"etag\": null,\n  \"lastModified\": \"Tue, 04 Mar 2025 10:15:00 GMT\",\n  \"segments\": [\n", 0),
            0u);
  EXPECT_NE(text.find("    {\n      \"id\": 1,\n      \"start\": 4194304,\n      \"end\": 8388607,\n      \"written\": 4194304\n    },"),
            std::string::npos);
  EXPECT_EQ(text.back(), '\n');
  ASSERT_TRUE(read_part_meta_text(text));
  EXPECT_EQ(*read_part_meta_text(text), meta);
  EXPECT_TRUE(read_part_meta_text(R"({"segments":[],"other":1,"totalSize":5})"));
  for (const char* bad : {R"({"totalSize":5,"segments":[]} x)", R"({"segments":[]})", R"({"totalSize":5,"totalSize":6,"segments":[]})",
                          R"({"totalSize":"5","segments":[]})", R"({"totalSize":5,"segments":[{"id":0,"start":0,"end":4}]})"})
    EXPECT_FALSE(read_part_meta_text(bad)) << bad;

  orvi_test::TempDir tmp;
  const fsys::path target = tmp.path() / "x.jar";
  const PartMeta saved{20, std::nullopt, std::nullopt, {{0, 0, 9, 5}, {1, 10, 19, 0}}};
  ASSERT_FALSE(write_part_meta(part_meta_path(target), saved));
  write_file(segment_file_path(target, 0), "12345");
  EXPECT_TRUE(usable_saved_state(target, 20));  // segment 1 has no file and needs none
  EXPECT_FALSE(usable_saved_state(target, 21));  // the size moved by one byte
  write_file(segment_file_path(target, 0), "123456");
  EXPECT_FALSE(usable_saved_state(target, 20));  // the file holds more than the sidecar says
  ASSERT_FALSE(write_part_meta(part_meta_path(target), PartMeta{20, std::nullopt, std::nullopt, {}}));
  EXPECT_FALSE(usable_saved_state(target, 20));

  // Validators: ETag first; without a pair, Last-Modified; else the state stays.
  const PartMeta with{1, "\"a\"", "Mon", {}};
  EXPECT_FALSE(part_meta_matches_remote(with, std::string("\"b\""), std::string("Mon")));
  EXPECT_TRUE(part_meta_matches_remote(PartMeta{1, std::nullopt, "Mon", {}}, std::string("\"b\""), std::string("Mon")));
  EXPECT_FALSE(part_meta_matches_remote(PartMeta{1, std::nullopt, "Mon", {}}, std::nullopt, std::string("Tue")));
  EXPECT_TRUE(part_meta_matches_remote(with, std::nullopt, std::nullopt));
}

TEST(Sidecar, DiscardRemovesTheSidecarAndEverySegmentFileOfThatTargetOnly) {
  orvi_test::TempDir tmp;
  const fsys::path target = tmp.path() / "x.jar";
  for (const char* name : {"x.jar.part.meta", "x.jar.part.s0", "x.jar.part.s1", "x.jar.part.s10", "x.jar.part.sx", "x.jar.part",
                           "y.jar.part.s0"})
    write_file(tmp.path() / name, "b");
  discard_segment_state(target);
  std::vector<std::string> left;
  for (const auto& e : fsys::directory_iterator(tmp.path())) left.push_back(e.path().filename().string());
  std::sort(left.begin(), left.end());
  EXPECT_EQ(left, (std::vector<std::string>{"x.jar.part", "y.jar.part.s0"}));
}

TEST(Assembly, JoinsInFileOrderAndLeavesTheTargetAloneOnAMismatch) {
  orvi_test::TempDir tmp;
  const fsys::path target = tmp.path() / "a.bin";
  const std::string body = orvi_test::file_bytes(3 * 300000);
  // Ids out of order, the last file longer than its range.
  write_file(segment_file_path(target, 0), body.substr(0, 300000));
  write_file(segment_file_path(target, 2), body.substr(300000, 300000));
  write_file(segment_file_path(target, 1), body.substr(600000) + "extra");
  const std::vector<SavedSegment> segs{{0, 0, 299999, 0}, {2, 300000, 599999, 0}, {1, 600000, 899999, 0}};

  write_file(target, "old");
  write_file(part_meta_path(target), "{}");
  auto bad = assemble_segments(target, segs, body.size(), std::string(40, 'a'), std::nullopt);
  ASSERT_TRUE(bad);
  EXPECT_EQ(bad->message.rfind("SHA-1 校验失败：应为 " + std::string(40, 'a') + "，实际 ", 0), 0u);
  std::ifstream old(target);
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(old), {}), "old");

  write_file(segment_file_path(target, 0), body.substr(0, 300000));
  write_file(segment_file_path(target, 2), body.substr(300000, 300000));
  write_file(segment_file_path(target, 1), body.substr(600000) + "extra");
  HashedPrefix head;
  head.sha.update(body.substr(0, 300000));
  head.bytes = 300000;
  std::string upper = orvi_test::sha1_hex(body);
  for (auto& ch : upper) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
  EXPECT_FALSE(assemble_segments(target, segs, body.size(), upper, std::move(head)));
  std::ifstream in(target, std::ios::binary);
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), body);
  EXPECT_FALSE(fsys::exists(part_meta_path(target)));
  EXPECT_FALSE(fsys::exists(segment_file_path(target, 1)));
  EXPECT_FALSE(fsys::exists(segment_file_path(target, 0)));
}

TEST(SegmentPlan, TakingTheFrontLeavesEachRangeItsWindowAndFillsInOffsetOrder) {
  ManualClock clock;
  auto t = table_of(clock, 16 * kMiB);
  t->split_first(3, kFrontWindowBytes);
  EXPECT_EQ(ranges(*t), (std::vector<std::pair<uint64_t, uint64_t>>{
                            {0, 4 * kMiB - 1}, {4 * kMiB, 8 * kMiB - 1}, {8 * kMiB, 16 * kMiB - 1}}));
  const auto segs = t->segments();
  // Between windows a range keeps room for a whole front window.
  auto first = t->take_front();
  ASSERT_TRUE(first);
  EXPECT_EQ(segs[2]->end.load(), 12 * kMiB - 1);
  EXPECT_EQ(first->segment->start, 12 * kMiB);
  // With its window asked for, a range gives up what follows it, the foremost first; a range cut
  // off this way has no window yet and keeps what is left to it (less than a front window).
  for (const auto& s : segs) ASSERT_TRUE(t->reserve_window(s, true, kFrontWindowBytes));
  for (size_t i = 0; i < segs.size(); ++i) {
    auto next = t->take_front();
    ASSERT_TRUE(next);
    EXPECT_EQ(next->segment->start, segs[i]->requested_to.load());
    EXPECT_EQ(segs[i]->end.load() + 1, next->segment->start);
  }
  EXPECT_FALSE(t->take_front());
}

// The trailing digest against segment files written in the test: it must hash exactly the bytes
// the joined file will hold, in order, whatever order the ranges fill in.
TEST(TrailingDigest, FollowsTheWrittenPrefixInOffsetOrderAndGivesUpOnDoubt) {
  orvi_test::TempDir tmp;
  const fsys::path target = tmp.path() / "t.bin";
  const std::string body = orvi_test::file_bytes(12 * kMiB, 9);
  const launcher_core::net::download::Poster inline_pool = [](std::function<void()> f) { f(); };
  ManualClock clock;
  // Appends the body's bytes [from, to) to the segment's file and counts them written.
  auto put = [&](const SegmentPtr& s, uint64_t to) {
    const uint64_t from = s->cursor();
    std::ofstream(segment_file_path(target, s->id), std::ios::binary | std::ios::app)
        << body.substr(from, to - from);
    s->written.store(to - s->start);
  };
  auto joined_ok = [&](const SegmentTable& t, TrailResult trailed) {
    PartMeta meta = snapshot_part_meta(t, body.size(), std::nullopt, std::nullopt);
    auto failed = assemble_segments(target, meta.segments, body.size(), orvi_test::sha1_hex(body),
                                    std::move(trailed.hashed), trailed.joined);
    std::ifstream in(target, std::ios::binary);
    return !failed && std::string(std::istreambuf_iterator<char>(in), {}) == body;
  };

  {
    // Ranges finishing out of order, and a stolen tail: the victim's file holds bytes past its
    // new end (written while the cut was made) that are not the file's.
    auto t = table_of(clock, body.size());
    t->split_first(3);
    const auto segs = t->segments();
    auto trail = std::make_shared<TrailDigest>(target, t, body.size(), inline_pool);
    put(segs[2], 12 * kMiB);
    trail->poke();
    put(segs[0], 2 * kMiB);
    trail->poke();
    segs[0]->rate.store(100 * kMiB);
    segs[1]->requested_to.store(6 * kMiB);
    segs[1]->rate.store(kMiB);
    segs[1]->written.store(1);
    std::ofstream(segment_file_path(target, segs[1]->id), std::ios::binary) << body.substr(4 * kMiB, 1);
    clock.advance(2s);
    segs[0]->last_progress_ms.store(t->elapsed_ms());
    segs[1]->last_progress_ms.store(t->elapsed_ms());
    auto stolen = t->split_for_steal(kMiB);
    ASSERT_TRUE(stolen);
    const uint64_t cut = stolen->segment->start;
    segs[1]->written.store(0);
    std::filesystem::remove(segment_file_path(target, segs[1]->id));
    put(segs[1], cut);
    std::ofstream(segment_file_path(target, segs[1]->id), std::ios::binary | std::ios::app) << std::string(4096, 'x');
    put(stolen->segment, 8 * kMiB);
    trail->poke();
    put(segs[0], 4 * kMiB);
    segs[0]->done.store(true);
    trail->poke();
    auto trailed = trail->finish();
    ASSERT_TRUE(trailed.hashed);
    EXPECT_EQ(trailed.hashed->bytes, body.size());
    // Every range hashed through was moved onto the first range's file.
    EXPECT_EQ(trailed.joined, body.size());
    EXPECT_EQ(files_in(tmp.path()), std::vector<std::string>{segment_file_path(target, 0).filename().string()});
    EXPECT_TRUE(joined_ok(*t, std::move(trailed)));
  }
  {
    // A range cut below what the digest has read (its file holds other bytes there): given up.
    for (const auto& e : fsys::directory_iterator(tmp.path())) fsys::remove(e.path());
    auto t = table_of(clock, body.size());
    const auto seg = t->segments().front();
    std::ofstream(segment_file_path(target, seg->id), std::ios::binary) << body.substr(0, 2 * kMiB) << std::string(kMiB, 'x');
    seg->written.store(3 * kMiB);
    auto trail = std::make_shared<TrailDigest>(target, t, body.size(), inline_pool);
    trail->poke();
    seg->end.store(2 * kMiB - 1);
    trail->poke();
    EXPECT_FALSE(trail->finish().hashed);
  }
}
