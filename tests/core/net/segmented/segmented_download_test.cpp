// Large files through the segmented path against a loopback server that serves ranges: the
// file arrives in several ranged segments and hashes right; a slow range's tail is taken over by
// the connections that finished without the server sending any byte twice; a cancel, a pause or a failed attempt
// leaves a sidecar from which the next attempt fetches only what is missing; a stalled range has
// its tail taken over; a server without ranges gets one stream (cut at the declared size when it
// never ends); a changed file is never joined
// with old segments; the ramp adds ranges only while a connection permit is free.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <fstream>
#include <thread>

#include "core/net/download/fixture.h"
#include "core/net/download/part_file.h"
#include "core/net/segmented/sidecar.h"

using namespace dl_test;
using namespace std::chrono_literals;
using orvi_test::file_bytes;
using orvi_test::FakeResponse;
using orvi_test::RecordedRequest;

namespace {

constexpr size_t kSegmentedDownloadTestMiB = 1048576;

// The standard engine with the test's waits (no back-off is really waited).
std::shared_ptr<EngineHooks> segmented_hooks(Engine& e) {
  auto h = std::make_shared<EngineHooks>(standard_engine_hooks());
  h->wait = [&e](std::chrono::milliseconds d) {
    std::lock_guard lock(e.mutex);
    e.waits.push_back(d);
    return std::chrono::milliseconds(0);
  };
  return h;
}

DownloadContext segmented_context(Engine& e) {
  DownloadContext c = e.context();
  c.hooks = segmented_hooks(e);
  return c;
}

// The body served with ranges, paced so that a test can act in the middle.
orvi_test::RouteHandler paced_file(std::string body, size_t chunk, std::chrono::milliseconds delay) {
  return [body = std::make_shared<const std::string>(std::move(body)), chunk, delay](const RecordedRequest&) {
    FakeResponse r;
    r.shared_body = body;
    r.ranges = true;
    r.chunk_size = chunk;
    r.chunk_delay = delay;
    r.headers.emplace_back("ETag", "\"v1\"");
    return r;
  };
}

std::vector<std::string> ranges_of(const orvi_test::FakeHttpServer& server, const std::string& path) {
  std::vector<std::string> out;
  for (const auto& r : server.requests())
    if (r.path == path) out.push_back(r.header("Range").value_or(""));
  return out;
}

std::string read_whole(const stdfs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// The byte ranges the server was asked for, in order of their start: they never overlap, and
// together they cover [0, size) when the download completed.
void expect_disjoint_cover(std::vector<std::string> ranges, uint64_t size) {
  std::vector<std::pair<uint64_t, uint64_t>> spans;
  for (const auto& r : ranges) {
    ASSERT_TRUE(r.starts_with("bytes=")) << r;
    const auto dash = r.find('-');
    ASSERT_NE(dash, std::string::npos) << r;
    ASSERT_LT(dash + 1, r.size()) << "an open range: " << r;
    spans.emplace_back(std::stoull(r.substr(6, dash - 6)), std::stoull(r.substr(dash + 1)));
  }
  std::sort(spans.begin(), spans.end());
  uint64_t next = 0;
  for (const auto& [first, last] : spans) {
    EXPECT_EQ(first, next) << "bytes " << first << "-" << last << " overlap or leave a gap";
    next = last + 1;
  }
  EXPECT_EQ(next, size);
}

uint64_t network_bytes(Engine& e) {
  std::lock_guard lock(e.mutex);
  return e.snapshots.empty() ? 0 : e.snapshots.back().network_bytes;
}

}  // namespace

TEST(SegmentedDownload, ALargeFileComesDownInRangedSegmentsAndHashesRight) {
  Engine e;
  const std::string body = file_bytes(64 * kSegmentedDownloadTestMiB, 7);
  e.server.route("/big.jar", paced_file(body, 0, 0ms));
  auto r = e.run({e.item("/big.jar", body)}, segmented_context(e));
  ASSERT_TRUE(r.ok()) << r.error().failures[0].reason;
  EXPECT_EQ(orvi_test::sha1_hex(read_whole(e.target("big.jar"))), orvi_test::sha1_hex(body));
  const auto ranges = ranges_of(e.server, "/big.jar");
  ASSERT_GE(ranges.size(), 4u);
  // Every request asks for one window of its part (the file is split before the first), so the
  // server never sends bytes that another range fetches again.
  EXPECT_EQ(ranges[0], "bytes=0-2097151");
  expect_disjoint_cover(ranges, body.size());
  EXPECT_EQ(files_under(e.target("")), std::vector<std::string>{"big.jar"});
  EXPECT_EQ(network_bytes(e), body.size());
  EXPECT_EQ(e.server.body_bytes_sent(), body.size());
  e.expect_idle_counters();
}

TEST(SegmentedDownload, ASlowRangesTailIsTakenOverWithoutTheServerSendingAByteTwice) {
  Engine e;
  const std::string body = file_bytes(32 * kSegmentedDownloadTestMiB, 17);
  const std::string slow_start = "bytes=" + std::to_string(8 * kSegmentedDownloadTestMiB) + "-";
  e.server.route("/t.bin", [=, shared = std::make_shared<const std::string>(body)](const RecordedRequest& req) {
    FakeResponse r;
    r.shared_body = shared;
    r.ranges = true;
    r.headers.emplace_back("ETag", "\"v1\"");
    // The second quarter's first request sends a piece at once and then trickles; every other
    // request is quick, so the connections that finish first take over what is left of that
    // quarter (a range is shared once it has written something, on the engine's clock).
    if (req.header("Range").value_or("").starts_with(slow_start)) {
      r.chunk_size = kSegmentedDownloadTestMiB / 2;
      r.chunk_delay = 200ms;
      r.first_chunk_at_once = true;
    }
    return r;
  });
  // Four connections and no more, so that what is left of the slow quarter goes to the finished
  // connections and not to new ones of the ramp.
  auto settings = e.net->settings_copy();
  settings.segment_mode = launcher_core::config::SegmentMode::Aggressive;
  settings.max_segments_per_file = 4;
  e.net->replace_settings_copy(settings);
  // Without a known SHA-1 the file is not filled in offset order: each range keeps its part.
  auto r = e.run({e.item("/t.bin", body, false)}, segmented_context(e));
  ASSERT_TRUE(r.ok()) << r.error().failures[0].reason;
  EXPECT_EQ(read_whole(e.target("t.bin")), body);
  EXPECT_GE(e.net->telemetry().work_steals.load(), 1u);
  const auto ranges = ranges_of(e.server, "/t.bin");
  expect_disjoint_cover(ranges, body.size());
  // Something after the slow window was fetched by another request of its own.
  EXPECT_GT(std::count_if(ranges.begin(), ranges.end(), [](const std::string& range) {
              const uint64_t first = std::stoull(range.substr(6));
              return first > 8 * kSegmentedDownloadTestMiB && first < 16 * kSegmentedDownloadTestMiB;
            }), 0);
  const uint64_t served = e.server.body_bytes_sent();
  EXPECT_LE(static_cast<double>(served), 1.02 * static_cast<double>(body.size())) << served;
  EXPECT_EQ(network_bytes(e), body.size());
  e.expect_idle_counters();
}

TEST(SegmentedDownload, ACancelLeavesASidecarAndTheNextRunFetchesLessThanHalf) {
  Engine e;
  const std::string body = file_bytes(64 * kSegmentedDownloadTestMiB, 3);
  e.server.route("/c.jar", paced_file(body, 256 * 1024, 4ms));
  const auto item = e.item("/c.jar", body);
  jobs::CancelToken cancel;
  auto first = download_all({item}, segmented_context(e), cancel, [&](const ProgressSnapshot& s) {
    if (s.done_bytes >= body.size() * 55 / 100) cancel.cancel();
  });
  ASSERT_FALSE(first.ok());
  EXPECT_EQ(first.error().kind, DownloadFailure::Kind::Cancelled);
  EXPECT_FALSE(stdfs::exists(item.path));
  auto saved = segmented::read_part_meta(part_meta_path(item.path));
  ASSERT_TRUE(saved && *saved);
  EXPECT_EQ((*saved)->etag, "\"v1\"");
  uint64_t kept = 0;
  for (const auto& s : (*saved)->segments) kept += s.written;
  EXPECT_GE(kept, body.size() / 2);

  e.server.route("/c.jar", paced_file(body, 0, 0ms));
  auto second = e.run({item}, segmented_context(e));
  ASSERT_TRUE(second.ok());
  EXPECT_EQ(read_whole(item.path), body);
  EXPECT_LT(network_bytes(e), body.size() / 2);
  EXPECT_EQ(network_bytes(e), body.size() - kept);
  EXPECT_EQ(files_under(e.target("")), std::vector<std::string>{"c.jar"});
  e.expect_idle_counters();
}

TEST(SegmentedDownload, APauseLeavesASidecarAndTheResumedAttemptFetchesOnlyWhatIsMissing) {
  Engine e;
  const std::string body = file_bytes(64 * kSegmentedDownloadTestMiB, 5);
  e.server.route("/p.jar", paced_file(body, 256 * 1024, 4ms));
  const auto item = e.item("/p.jar", body);
  jobs::CancelToken token;
  auto pause = jobs::PauseSignal::create(token);
  auto ctx = segmented_context(e);
  ctx.job = pause;
  // Paused from the progress report itself, so the pause lands in the middle however busy the
  // machine is.
  std::optional<Result<BatchOutcome, DownloadFailure>> result;
  std::atomic<bool> paused_once{false};
  std::thread run([&] {
    result.emplace(download_all({item}, ctx, token, [&](const ProgressSnapshot& s) {
      if (s.done_bytes >= body.size() * 55 / 100 && !paused_once.exchange(true)) pause->publish(true);
    }));
  });
  struct Stopper {  // a failed check ends the batch instead of leaving it paused
    std::thread& t;
    jobs::CancelToken& token;
    ~Stopper() {
      if (!t.joinable()) return;
      token.cancel();
      t.join();
    }
  } stopper{run, token};
  ASSERT_TRUE(eventually([&] { return stdfs::exists(part_meta_path(item.path)); }));
  auto saved = segmented::read_part_meta(part_meta_path(item.path));
  ASSERT_TRUE(saved && *saved);
  uint64_t kept = 0;
  for (const auto& s : (*saved)->segments) kept += s.written;
  EXPECT_GE(kept, body.size() / 2);
  EXPECT_FALSE(stdfs::exists(item.path));

  const uint64_t before = e.net->telemetry().received_bytes.load();
  e.server.route("/p.jar", paced_file(body, 0, 0ms));
  pause->publish(false);
  run.join();
  ASSERT_TRUE(result && result->ok());
  EXPECT_EQ(read_whole(item.path), body);
  EXPECT_EQ(e.net->telemetry().received_bytes.load() - before, body.size() - kept);
  EXPECT_EQ(files_under(e.target("")), std::vector<std::string>{"p.jar"});
  e.expect_idle_counters();
}

TEST(SegmentedDownload, AFailedAttemptResumesFromTheSidecarWithoutFetchingFinishedBytes) {
  Engine e;
  const std::string body = file_bytes(32 * kSegmentedDownloadTestMiB, 5);
  auto calls = std::make_shared<std::atomic<int>>(0);
  // The second request (the first attempt's first worker, a 2 MiB window) breaks after 1 MiB. Only one: on a slow
  // machine the ramp may start a single worker per attempt, and a second cut would then break the
  // retry as well, which is another case (two failed attempts end in the single stream).
  e.server.route("/f.jar", [shared = std::make_shared<const std::string>(body), calls](const RecordedRequest&) {
    FakeResponse r;
    r.shared_body = shared;
    r.ranges = true;
    r.headers.emplace_back("Last-Modified", "Tue, 04 Mar 2025 10:15:00 GMT");
    const int k = calls->fetch_add(1);
    if (k == 1) r.cut_after = kSegmentedDownloadTestMiB + 12345;
    return r;
  });
  auto r = e.run({e.item("/f.jar", body)}, segmented_context(e));
  ASSERT_TRUE(r.ok());
  EXPECT_EQ(read_whole(e.target("f.jar")), body);
  EXPECT_LT(network_bytes(e), body.size() + body.size() / 2);
  // The second attempt asked for ranges that continue where the broken ones stopped.
  bool continued = false;
  for (const auto& range : ranges_of(e.server, "/f.jar")) {
    ASSERT_TRUE(range.starts_with("bytes=")) << "a request without a range: \"" << range << "\"";
    const uint64_t start = std::stoull(range.substr(6));
    if (start % kSegmentedDownloadTestMiB != 0) continued = true;
  }
  EXPECT_TRUE(continued);
  EXPECT_FALSE(e.recorded_waits().empty());
  e.expect_idle_counters();
}

TEST(SegmentedDownload, AServerWithoutRangesGetsOneStream) {
  Engine e;
  const std::string body = file_bytes(6 * kSegmentedDownloadTestMiB, 9);
  e.server.route("/n.jar", orvi_test::ignore_range(body));
  auto r = e.run({e.item("/n.jar", body)}, segmented_context(e));
  ASSERT_TRUE(r.ok());
  EXPECT_EQ(read_whole(e.target("n.jar")), body);
  EXPECT_EQ(e.server.count("/n.jar"), 1u);
  EXPECT_EQ(files_under(e.target("")), std::vector<std::string>{"n.jar"});
}

TEST(SegmentedDownload, AServerIgnoringRangesThatStreamsForeverIsCutAtTheDeclaredSize) {
  Engine e;
  const std::string body = file_bytes(6 * kSegmentedDownloadTestMiB, 13);
  FakeResponse endless;
  endless.body = file_bytes(kSegmentedDownloadTestMiB, 14);
  endless.endless = true;
  e.server.route("/e.jar", endless);
  auto r = e.run({e.item("/e.jar", body)}, segmented_context(e));
  ASSERT_FALSE(r.ok());
  ASSERT_FALSE(r.error().failures.empty());
  EXPECT_NE(r.error().failures[0].reason.find("大小不对"), std::string::npos) << r.error().failures[0].reason;
  // Nothing on disk ever grew past the declared size.
  std::error_code ec;
  for (auto it = stdfs::recursive_directory_iterator(e.target(""), ec); !ec && it != stdfs::recursive_directory_iterator(); ++it)
    if (it->is_regular_file()) { EXPECT_LE(it->file_size(), body.size()) << it->path(); }
  EXPECT_FALSE(stdfs::exists(e.target("e.jar")));
}

TEST(SegmentedDownload, AnAnswerFromTheWrongOffsetIsNeverWritten) {
  Engine e;
  const std::string body = file_bytes(8 * kSegmentedDownloadTestMiB, 4);
  auto calls = std::make_shared<std::atomic<int>>(0);
  // The first worker request gets a 206 that starts at byte 0 whatever it asked for.
  auto right = orvi_test::serve_file(body);
  auto wrong = orvi_test::wrong_range_start(body);
  e.server.route("/w.jar", [=](const RecordedRequest& req) {
    const int k = calls->fetch_add(1);
    return k == 1 ? wrong(req) : right(req);
  });
  auto r = e.run({e.item("/w.jar", body)}, segmented_context(e));
  ASSERT_TRUE(r.ok());
  EXPECT_EQ(read_whole(e.target("w.jar")), body);
}

TEST(SegmentedDownload, AChangedRemoteFileDiscardsTheSavedSegments) {
  Engine e;
  const std::string body = file_bytes(8 * kSegmentedDownloadTestMiB, 11);
  const auto item = e.item("/v.jar", body);
  // Segments of an older version, recorded under another ETag.
  stdfs::create_directories(item.path.parent_path());
  std::ofstream(segment_file_path(item.path, 0), std::ios::binary) << std::string(kSegmentedDownloadTestMiB, 'x');
  segmented::PartMeta old{body.size(), "\"v0\"", std::nullopt, {{0, 0, body.size() - 1, kSegmentedDownloadTestMiB}}};
  ASSERT_FALSE(segmented::write_part_meta(part_meta_path(item.path), old));
  e.server.route("/v.jar", paced_file(body, 0, 0ms));
  auto r = e.run({item}, segmented_context(e));
  ASSERT_TRUE(r.ok());
  EXPECT_EQ(read_whole(item.path), body);
  const auto ranges = ranges_of(e.server, "/v.jar");
  ASSERT_FALSE(ranges.empty());
  // The first request continues where the saved segment stopped (one window of it).
  EXPECT_TRUE(ranges[0].starts_with("bytes=" + std::to_string(kSegmentedDownloadTestMiB) + "-")) << ranges[0];
  auto waits = e.recorded_waits();
  EXPECT_NE(std::find(waits.begin(), waits.end(), 50ms), waits.end());
}

TEST(SegmentedDownload, AStalledRangeHasItsTailTakenOver) {
  Engine e;
  const std::string body = file_bytes(24 * kSegmentedDownloadTestMiB, 13);
  auto stalled = std::make_shared<std::atomic<int>>(0);
  const std::string stalled_range = "bytes=" + std::to_string(6 * kSegmentedDownloadTestMiB) + "-";
  e.server.route("/s.jar", [=, shared = std::make_shared<const std::string>(body)](const RecordedRequest& req) {
    FakeResponse r;
    r.shared_body = shared;
    r.ranges = true;
    // The first request for the second range sends its head and then nothing; the others take a
    // moment, so that they are still running when the silent range becomes old enough to share.
    if (req.header("Range").value_or("").rfind(stalled_range, 0) == 0 && stalled->fetch_add(1) == 0) {
      r.stall_after_headers = 600s;
    } else {
      r.chunk_size = 256 * 1024;
      r.chunk_delay = 20ms;
    }
    return r;
  });
  // Four connections and no more: the ramp's steps would share the silent range's tail as well,
  // and this test is about the finished connections taking it.
  auto settings = e.net->settings_copy();
  settings.segment_mode = launcher_core::config::SegmentMode::Aggressive;
  settings.max_segments_per_file = 4;
  e.net->replace_settings_copy(settings);
  std::atomic<bool> done{false};
  std::optional<Result<BatchOutcome, DownloadFailure>> result;
  std::thread runner([&] {
    result.emplace(e.run({e.item("/s.jar", body)}, segmented_context(e)));
    done = true;
  });
  // On the engine's clock: once the silent range is 2 s old a finished connection takes its
  // tail; later its stall ends the attempt and the next one fetches what is left of it.
  ASSERT_TRUE(eventually([&] { return stalled->load() >= 1; }));
  e.clock.advance(2s);
  EXPECT_TRUE(eventually([&] { return e.net->telemetry().work_steals.load() >= 1; }));
  EXPECT_TRUE(eventually([&] {
    e.clock.advance(100ms);
    return done.load();
  }, 60000ms));
  runner.join();
  ASSERT_TRUE(result && result->ok());
  EXPECT_EQ(read_whole(e.target("s.jar")), body);
  EXPECT_GE(e.net->telemetry().work_steals.load(), 1u);
  e.expect_idle_counters();
}

TEST(SegmentedDownload, TheRampAddsRangesOnlyWhileAConnectionPermitIsFree) {
  // The same paced file twice: with the engine's other permits free the ramp steps up; with
  // every permit but the first four ranges' held elsewhere (files waiting for connections), it
  // takes no step and the file still completes on its four ranges.
  for (const bool others_hold_permits : {false, true}) {
    SCOPED_TRACE(others_hold_permits ? "permits held" : "permits free");
    Engine e;
    const std::string body = file_bytes(32 * kSegmentedDownloadTestMiB, 23);
    e.server.route("/r.jar", paced_file(body, 64 * 1024, 10ms));
    auto limiter = e.net->connection_limiter();
    const size_t held = others_hold_permits ? limiter->available() - 4 : 0;
    ASSERT_TRUE(limiter->try_acquire(held));
    auto r = e.run({e.item("/r.jar", body)}, segmented_context(e));
    limiter->release(held);
    ASSERT_TRUE(r.ok()) << r.error().failures[0].reason;
    EXPECT_EQ(read_whole(e.target("r.jar")), body);
    size_t steps = 0;
    for (const auto& ev : e.net->telemetry().recent_events())
      steps += ev.kind == launcher_core::net::telemetry::TelemetryEventKind::RampUp;
    if (others_hold_permits) EXPECT_EQ(steps, 0u);
    else EXPECT_GE(steps, 1u);
    expect_disjoint_cover(ranges_of(e.server, "/r.jar"), body.size());
    e.expect_idle_counters();
  }
}

// A stop between an attempt's last byte and its join leaves every range's part whole: the next
// attempt joins them and fetches nothing; parts that fail the check are thrown away and the file
// comes down afresh. Either way only the file is left.
TEST(SegmentedDownload, ASavedStateWithEveryRangeInIsJoinedWithoutFetchingAgain) {
  for (const bool intact : {true, false}) {
    SCOPED_TRACE(intact ? "intact parts" : "a changed part");
    Engine e;
    const std::string body = file_bytes(64 * kSegmentedDownloadTestMiB, 9);
    e.server.route("/w.jar", paced_file(body, 0, 0ms));
    const auto item = e.item("/w.jar", body);
    const uint64_t half = body.size() / 2;
    stdfs::create_directories(item.path.parent_path());
    const segmented::PartMeta meta{body.size(), "\"v1\"", std::nullopt,
                                   {{0, 0, half - 1, half}, {1, half, body.size() - 1, body.size() - half}}};
    ASSERT_FALSE(segmented::write_part_meta(part_meta_path(item.path), meta));
    std::string second_half = body.substr(half);
    if (!intact) second_half[7] ^= 1;
    orvi_test::write_file(segment_file_path(item.path, 0), body.substr(0, half));
    orvi_test::write_file(segment_file_path(item.path, 1), second_half);

    auto r = e.run({item}, segmented_context(e));
    ASSERT_TRUE(r.ok()) << r.error().failures[0].reason;
    EXPECT_EQ(read_whole(item.path), body);
    EXPECT_EQ(e.server.body_bytes_sent(), intact ? 0u : body.size());
    EXPECT_EQ(files_under(e.target("")), std::vector<std::string>{"w.jar"});
  }
}
