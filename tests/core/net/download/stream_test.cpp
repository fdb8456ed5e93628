// One file through the streaming transfer and the executor against loopback fakes: wrong hashes
// and sizes, retry-after, resuming a cut body from its `.part`, servers that ignore or misplace a
// range, stalls, pause and cancel, and the telemetry counters afterwards.
#include "core/net/download/stream.h"

#include <thread>

#include "core/net/download/fixture.h"
#include "core/net/download/part_file.h"

using namespace dl_test;
using namespace std::chrono_literals;
using orvi_test::file_bytes;
using orvi_test::serve_file;

// The server sends an intact body in all four cases; only the item's expected hash or size is
// wrong. Each case gets its own Engine, so request counts, files and counters start fresh.
TEST(DownloadStream, WrongHashOrSizeFailsTheFileAndLeavesNoTemporaryFile) {
  struct Case {
    size_t length;
    bool wrong_sha;
    std::string reason_start;
  };
  for (const Case& c : {Case{4000, true, "SHA-1 校验失败：应为 "}, Case{4000, false, "大小不对：应为 4001 字节，实际 4000 字节"},
                        Case{1500000, true, "SHA-1 校验失败：应为 "}, Case{1500000, false, "大小不对：应为 1500001 字节，实际 1500000 字节"}}) {
    Engine e;
    const std::string body = file_bytes(c.length);
    e.server.route("/f.jar", serve_file(body));
    auto item = e.item("/f.jar", body);
    // Forty characters is the length of a SHA-1 in hex, so this is a well-formed digest that
    // doesn't match. The size stays right here, which leaves the hash as the one thing that can
    // fail.
    if (c.wrong_sha) item.sha1 = std::string(40, 'A');
    else item.size = c.length + 1;
    auto r = e.run({item});
    ASSERT_FALSE(r.ok());
    ASSERT_EQ(r.error().failures.size(), 1u);
    const FileFailure& f = r.error().failures[0];
    // rfind with position 0 is a prefix test. The hash cases list only the start of the reason,
    // because the expected and the actual digest follow it.
    EXPECT_EQ(f.reason.rfind(c.reason_start, 0), 0u) << f.reason;
    if (c.wrong_sha) { EXPECT_NE(f.reason.find("实际 " + orvi_test::sha1_hex(body)), std::string::npos); }
    // A mismatch is fetched once more before the file is given up. The bytes are then complete but
    // wrong, so nothing is kept to resume from.
    EXPECT_EQ(f.attempts, 2u);
    EXPECT_FALSE(f.has_resumable_part);
    EXPECT_TRUE(files_under(e.target("")).empty()) << c.length;
    EXPECT_EQ(r.error().display(), "有 1 个文件下载失败");
    e.expect_idle_counters();
  }
}

TEST(DownloadStream, TheConnectionPermitsGoBackOnceTheBodyHasArrived) {
  // Kept in memory (5,000 bytes) and streamed to the `.part` (3 MiB): while the file is moved into
  // place and recorded, no connection permit is held for it any more.
  for (size_t length : {size_t{5000}, size_t{3 * 1024 * 1024}}) {
    Engine e;
    const std::string body = file_bytes(length, 3);
    e.server.route("/p.jar", serve_file(body));
    auto first = e.net->connection_limiter();
    auto second = e.net->second_connection_limiter();
    std::vector<std::pair<size_t, size_t>> free_while_recording;
    auto hooks = std::make_shared<EngineHooks>(*e.hooks);
    // The hook runs while the finished file is being recorded, which is the moment at which both
    // limiters must be full again. The other hooks are copied unchanged from the engine.
    hooks->record_hash = [&](const stdfs::path&, const std::string&, uint64_t) {
      free_while_recording.emplace_back(first->available(), second->available());
    };
    e.hooks = hooks;
    auto ctx = e.context();
    ctx.extra_permit = true;
    ASSERT_TRUE(e.run({e.item("/p.jar", body)}, ctx).ok()) << length;
    using Free = std::vector<std::pair<size_t, size_t>>;
    // Exactly one entry means the hook ran once. A permit still held at that point would show as
    // an available count below the capacity.
    EXPECT_EQ(free_while_recording, (Free{{first->capacity(), second->capacity()}})) << length;
  }
}

// The 429 asks for 120 seconds but the wait recorded is 60000 ms, the upper clamp. The 503 waits
// 500 ms.
TEST(DownloadStream, RetryAfterIsHonouredAndClamped) {
  Engine e;
  const std::string body = file_bytes(3000);
  e.server.route("/r.jar", orvi_test::failing_first(1, orvi_test::status_with_retry_after(429, "120"), body));
  e.server.route("/s.jar", orvi_test::failing_first(1, orvi_test::status_with_retry_after(503, ""), body));
  auto r = e.run({e.item("/r.jar", body), e.item("/s.jar", body)});
  ASSERT_TRUE(r.ok());
  auto waits = e.recorded_waits();
  // Both files belong to one batch and may back off in either order, so the waits are sorted
  // before they are compared.
  std::sort(waits.begin(), waits.end());
  EXPECT_EQ(waits, (std::vector<std::chrono::milliseconds>{500ms, 60000ms}));
  auto events = e.net->telemetry().recent_events();
  // Only the 429 leaves a cooldown event; the 503 is retried without one.
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].kind, telemetry::TelemetryEventKind::RateLimitCooldown);
  EXPECT_EQ(events[0].message, std::string(kHost) + " 触发 429 限流，等待退避");
  e.expect_idle_counters();
}

TEST(DownloadStream, CutBodyResumesFromThePartWithTheRightRange) {
  Engine e;
  const std::string body = file_bytes(2 * 1024 * 1024 + 123);
  e.server.route("/big.jar", orvi_test::failing_first(1, orvi_test::cut_after(900000), body));
  auto item = e.item("/big.jar", body);
  auto r = e.run({item});
  ASSERT_TRUE(r.ok());
  EXPECT_EQ(orvi_test::read_file(item.path), body);
  auto reqs = e.server.requests();
  ASSERT_EQ(reqs.size(), 2u);
  EXPECT_FALSE(reqs[0].has_header("Range"));
  auto range = reqs[1].header("Range");
  ASSERT_TRUE(range);
  // Skips the six characters of "bytes="; stoull then stops at the trailing dash.
  const uint64_t offset = std::stoull(range->substr(6));
  EXPECT_GT(offset, 0u);
  // The offset is bounded rather than exact, since the client may have kept fewer bytes than the
  // server sent before the cut. With an offset of 900000, the second attempt would fetch the
  // remaining 1197275 of 2097275 bytes.
  EXPECT_LE(offset, 900000u);
  EXPECT_EQ(*range, "bytes=" + std::to_string(offset) + "-");
  // The second attempt fetched only the rest.
  EXPECT_EQ(r->downloaded_bytes, body.size() - offset);
  EXPECT_EQ(e.recorded_waits(), std::vector<std::chrono::milliseconds>{500ms});
  EXPECT_FALSE(stdfs::exists(part_path(item.path)));
  e.expect_idle_counters();
}

TEST(DownloadStream, AnAnswerThatDoesNotContinueThePartStartsFromZero) {
  for (int variant = 0; variant < 2; ++variant) {
    Engine e;
    const std::string body = file_bytes(1300000, 7);
    e.server.route("/p.jar", variant == 0 ? orvi_test::ignore_range(body) : orvi_test::wrong_range_start(body));
    auto item = e.item("/p.jar", body);
    stdfs::create_directories(item.path.parent_path());
    // The planted bytes differ from the body, so keeping them in front of the answer would spoil
    // the file. Their count, 1000, is where the first request's range starts.
    orvi_test::write_file(part_path(item.path), std::string(1000, 'x'));  // stale bytes of an earlier run
    auto r = e.run({item});
    ASSERT_TRUE(r.ok()) << variant;
    EXPECT_EQ(orvi_test::read_file(item.path), body) << variant;
    auto reqs = e.server.requests();
    EXPECT_EQ(reqs[0].header("Range"), std::optional<std::string>("bytes=1000-"));
    if (variant == 1) {  // the misplaced 206 was refused; the same attempt asked again from zero
      ASSERT_EQ(reqs.size(), 2u);
      EXPECT_FALSE(reqs[1].has_header("Range"));
    } else {
      // An answer that ignores the range already carries the whole body, so it is used from zero
      // without a second request.
      EXPECT_EQ(reqs.size(), 1u);
    }
    // Starting over from zero is part of the same attempt and costs no backoff.
    EXPECT_TRUE(e.recorded_waits().empty());
  }
  // The range must start at the offset already held and its total must match the expected size. An
  // unknown total passes when no size is expected, and a missing header is refused.
  EXPECT_TRUE(content_range_continues("bytes 1000-1999/2000", 1000, 2000));
  EXPECT_FALSE(content_range_continues("bytes 0-1999/2000", 1000, 2000));
  EXPECT_FALSE(content_range_continues("bytes 1000-1999/3000", 1000, 2000));
  EXPECT_TRUE(content_range_continues("bytes 1000-1999/*", 1000, std::nullopt));
  EXPECT_FALSE(content_range_continues(std::nullopt, 1000, std::nullopt));
}

TEST(DownloadStream, AStallEndsTheAttemptAndTheNextOneUsesAFreshConnection) {
  Engine e;
  const std::string body = file_bytes(5000);
  e.server.route("/s.jar", orvi_test::failing_first(1, orvi_test::stall_after_head(20s), body));
  Background run(e, {e.item("/s.jar", body)}, e.context());
  // The request must be under way before the clock moves; an earlier jump would pass before there
  // was a stall to measure.
  ASSERT_TRUE(eventually([&] { return e.server.count("/s.jar") == 1 && e.net->telemetry().active_h2_streams == 1; }));
  std::this_thread::sleep_for(100ms);  // the head has arrived; the body waits
  // This moves the engine's clock, not real time, so the stall ends long before the server's own
  // 20 seconds are over.
  e.clock.advance(10001ms);
  run.join();
  ASSERT_TRUE(run.result && run.result->ok());
  EXPECT_EQ(e.recorded_waits(), std::vector<std::chrono::milliseconds>{200ms});
  // A retry over the stalled connection would leave this count at 1.
  EXPECT_EQ(e.server.connections(), 2u);
  e.expect_idle_counters();
}

TEST(DownloadStream, PauseAndCancelStopTransfersQuicklyAndKeepTheirParts) {
  Engine e;
  const std::string body = file_bytes(3 * 1024 * 1024, 9);
  orvi_test::FakeResponse slow;
  slow.body = body;
  slow.ranges = true;
  slow.chunk_size = 64 * 1024;
  // 3 MiB in 64 KiB chunks makes 48 chunks, close to two seconds in all, which leaves time to
  // pause or cancel in the middle of the body.
  slow.chunk_delay = 40ms;
  e.server.route("/slow.jar", slow);
  auto item = e.item("/slow.jar", body);

  // Pause in the middle of the body, then resume: the rest comes with a range.
  jobs::CancelToken token;
  auto pause = jobs::PauseSignal::create(token);
  auto ctx = e.context();
  ctx.job = pause;
  {
    Background run(e, {item}, ctx, token);
    ASSERT_TRUE(eventually([&] { return e.net->telemetry().received_bytes.load() > 300000; }));
    pause->publish(true);
    const auto paused_at = std::chrono::steady_clock::now();
    ASSERT_TRUE(eventually([&] { return e.net->telemetry().in_flight.load() == 0; }, 1000ms));
    EXPECT_LT(std::chrono::steady_clock::now() - paused_at, 1s);
    // Polled, because the in-flight count can reach zero before the `.part` is visible.
    ASSERT_TRUE(eventually([&] { return stdfs::exists(part_path(item.path)); }));
    EXPECT_GT(stdfs::file_size(part_path(item.path)), 0u);
    pause->publish(false);
    run.join();
    ASSERT_TRUE(run.result->ok());
  }
  EXPECT_EQ(orvi_test::read_file(item.path), body);
  auto reqs = e.server.requests();
  ASSERT_EQ(reqs.size(), 2u);
  EXPECT_TRUE(reqs[1].has_header("Range"));
  e.expect_idle_counters();

  // Cancel: the batch answers Cancelled within a second and the `.part` stays for later.
  stdfs::remove(item.path);
  jobs::CancelToken cancel;
  Background run(e, {item}, e.context(), cancel);
  // The counter runs on from the first download, so the threshold is its 3 MiB plus 300000 bytes
  // of the new one.
  ASSERT_TRUE(eventually([&] { return e.net->telemetry().received_bytes.load() > 3 * 1024 * 1024 + 300000; }));
  const auto cancelled_at = std::chrono::steady_clock::now();
  cancel.cancel();
  run.join();
  EXPECT_LT(std::chrono::steady_clock::now() - cancelled_at, 1s);
  ASSERT_TRUE(run.result && !run.result->ok());
  EXPECT_EQ(run.result->error().kind, DownloadFailure::Kind::Cancelled);
  EXPECT_EQ(run.result->error().display(), "下载已取消");
  EXPECT_TRUE(stdfs::exists(part_path(item.path)));
  e.expect_idle_counters();
}
