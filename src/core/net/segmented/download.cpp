/*
 * Runs one segmented attempt from start to finish as a coroutine. A blocking step first loads or
 * clears what an earlier attempt left, then a probe worker is started and its answer decides
 * between ranged segments and one whole stream. After that a supervision loop reads the workers'
 * reports, drives the ramp ticks and ends at the first verdict, failure or pause. The workers
 * share the `Attempt` that lives in this coroutine's frame, so they are all joined before any
 * result is drawn from it. The ending then either joins the segments onto the target or writes the
 * sidecar for a later attempt.
 */
#include "core/net/segmented/download.h"

#include <sys/stat.h>

#include <algorithm>
#include <chrono>

#include "core/fs/atomic.h"
#include "core/net/download/failures.h"
#include "core/net/download/finish.h"
#include "core/net/download/part_file.h"
#include "core/net/download/verify.h"
#include "core/net/failure_texts.h"
#include "core/net/download/services.h"
#include "core/net/segmented/assemble.h"
#include "core/net/segmented/attempt.h"
#include "core/net/segmented/ramp.h"
#include "core/net/segmented/sidecar.h"
#include "core/net/telemetry_recorder.h"
#include "base/log.h"

namespace launcher_core::net::segmented {

namespace fsys = std::filesystem;
namespace ft = launcher_core::net::failure_texts;
using namespace std::chrono_literals;
using Out = download::SegmentedOutcome;
using Steady = std::chrono::steady_clock;

namespace {

// In bytes, 4 MiB. The test is a strict less-than, so a file of exactly 4194304 bytes is still
// segmented.
constexpr uint64_t kSegmentThreshold = 4194304;
constexpr std::string_view kSegmentedLog = "launcher_core::net::segmented";

Out outcome(Out::Kind k, std::string m = {}, std::optional<std::chrono::milliseconds> d = std::nullopt, bool conn = false) {
  Out o;
  o.kind = k;
  o.message = std::move(m);
  o.delay = d;
  o.connection_failure = conn;
  return o;
}

Out completed(uint64_t bytes) {
  Out o = outcome(Out::Kind::Completed);
  o.bytes = bytes;
  return o;
}

// Carried back from the blocking step. When `mkdir_error` is set the saved state was not looked
// at, so an empty `saved` then says nothing about what is on disk.
struct Prepared {
  std::optional<std::error_code> mkdir_error;
  std::optional<PartMeta> saved;
};

// Waits until an event arrives, the deadline passes or the job's token fires.
asio::awaitable<void> wait_event(Attempt& a, Steady::time_point deadline) {
  // Events already queued are checked before the timer is armed, since cancelling a timer nobody
  // waits on wakes nobody. The reason for waking is not reported: a cancelled wait and a passed
  // deadline both just return, so callers loop and test their own condition again.
  if (!a.reports.empty() || a.run.cancelled()) co_return;
  a.wake.expires_at(deadline);
  boost::system::error_code ec;
  co_await a.wake.async_wait(asio::redirect_error(asio::use_awaitable, ec));
}

// Writes the sidecar of the segments as they stand (its failure is ignored).
asio::awaitable<void> save_sidecar(Attempt& a) {
  // The trail is finished before the table is snapshot. Its `joined` count tells how many leading
  // bytes already lie in the first segment's file, and `fold_joined_prefix` has to bring that into
  // the sidecar; without it the sidecar would still name segments whose bytes were moved.
  uint64_t joined = 0;
  if (a.trail) {
    auto stop = [trail = a.trail] { return trail->finish().joined; };
    joined = co_await a.run.blocking(stop);
  }
  PartMeta meta = snapshot_part_meta(*a.table, a.total, a.etag, a.last_modified);
  fold_joined_prefix(meta, joined);
  auto write_fn = [path = download::part_meta_path(a.item.path), meta = std::move(meta)] {
    (void)write_part_meta(path, meta);
    return 0;
  };
  co_await a.run.blocking(write_fn);
}

asio::awaitable<void> discard(Attempt& a) {
  // The path is copied into the closure, so the pool thread does not read the attempt.
  auto fn = [target = a.item.path] {
    discard_segment_state(target);
    return 0;
  };
  co_await a.run.blocking(fn);
}

void record_hash_of(Attempt& a, uint64_t size) { download::record_hash(a.run, &a.net, a.item, size); }

// `Fatal` gives up this address and becomes `NextSource`, while `Retry` keeps the delay and the
// connection flag for the caller. The return after the switch covers a value outside the
// enumerators.
Out from_failure(const SegmentFailure& f) {
  switch (f.kind) {
    case SegmentFailure::Kind::Retry: return outcome(Out::Kind::Retry, f.message, f.delay, f.connection_failure);
    case SegmentFailure::Kind::Fatal: return outcome(Out::Kind::NextSource, f.message);
    case SegmentFailure::Kind::Paused: return outcome(Out::Kind::Paused);
    case SegmentFailure::Kind::Cancelled: return outcome(Out::Kind::Cancelled);
  }
  return outcome(Out::Kind::Cancelled);
}

// The server ignored the range: the probe streamed the whole file into segment file 0.
asio::awaitable<Out> finish_whole(Attempt& a) {
  const fsys::path s0 = download::segment_file_path(a.item.path, 0);
  download::VerifyOutcome verdict;
  // The count is compared before the file is verified, so a short or overlong body is rejected
  // without the verification step.
  if (a.whole_received != a.total) {
    verdict.kind = download::VerifyOutcome::Kind::Rejected;
    verdict.reason = std::string(ft::kSizeMismatchPrefix) + "应为 " + std::to_string(a.total) + " 字节，实际 " +
                     std::to_string(a.whole_received) + " 字节";
  } else {
    verdict = co_await download::verify_on_pool(a.run, s0, a.item, a.whole_sha1);
  }
  if (verdict.kind != download::VerifyOutcome::Kind::Accepted) {
    // Rejected and unreadable files are both removed, and differ just in the message the retry
    // carries.
    co_await download::remove_temp_file(a.run, s0);
    co_return outcome(Out::Kind::Retry, verdict.kind == download::VerifyOutcome::Kind::Rejected
                                            ? verdict.reason
                                            : "无法读取下载的文件：" + verdict.unreadable_text());
  }
  auto turn = co_await download::take_disk_turn(a.run, a.net, a.item.path);
  if (!turn) co_return outcome(Out::Kind::Cancelled);
  auto move = [s0, target = a.item.path] {
    // Timed inside the closure, so waiting for a pool thread does not count as disk time. The
    // rename writes no file data, hence the 0 bytes recorded below.
    const auto t0 = Steady::now();
    auto ec = fs::atomic::rename_with_retry(s0, target);
    return std::make_pair(ec, std::chrono::duration<double, std::milli>(Steady::now() - t0).count());
  };
  auto [ec, ms] = co_await a.run.blocking(move);
  a.net.record_disk_write(ms, 0);
  if (ec) {
    auto d = download::explain_disk_error(ec);
    co_return outcome(Out::Kind::Retry, d.summary + "（" + ec.message() + "）");
  }
  auto rec = [&a] {
    record_hash_of(a, a.whole_received);
    return 0;
  };
  co_await a.run.blocking(rec);
  co_return completed(a.whole_received);
}

// Reached with all ranges full, either at the end of a run or straight from a saved state. `snap`
// names the segments to join; `a.table` is read again when the sidecar has to be rewritten.
asio::awaitable<Out> assemble(Attempt& a, RampState& ramp, const PartMeta& snap) {
  learn_host_profile(a, ramp);
  auto turn = co_await download::take_disk_turn(a.run, a.net, a.item.path);
  // Cancelled while waiting for the disk: the segments are complete, so the sidecar is written and
  // a later attempt can join them without fetching.
  if (!turn) {
    co_await save_sidecar(a);
    co_return outcome(Out::Kind::Cancelled);
  }
  const auto t0 = Steady::now();
  // What was hashed while the segments came in: the trailing digest, else range 0's stream.
  std::optional<HashedPrefix> hashed;
  uint64_t joined = 0;
  if (a.trail) {
    auto finish = [trail = a.trail] { return trail->finish(); };
    TrailResult trailed = co_await a.run.blocking(finish);
    hashed = std::move(trailed.hashed);
    joined = trailed.joined;
  }
  // Range 0's running digest is used when the trail gave none. It covers the bytes up to that
  // segment's end as it finally stood: an end of 1048575 means a prefix of 1048576 bytes. The
  // digest is moved out, so the optional is reset and nobody can pick up the emptied value.
  if (!hashed && a.head_intact.load()) {
    std::lock_guard lock(a.head_mu);
    for (const auto& s : snap.segments)
      if (s.start == 0 && a.head_sha) hashed = HashedPrefix{std::move(*a.head_sha), s.end + 1};
    a.head_sha.reset();
  }
  const download::Poster& pool = a.run.hooks().blocking ? a.run.hooks().blocking : download::default_blocking_pool();
  // The digest sits behind a shared pointer, so a copy of the closure shares it. The call moves it
  // out, which makes the closure good for one run.
  auto join = [target = a.item.path, segments = snap.segments, total = a.total, sha = a.item.sha1,
               hashed = std::make_shared<std::optional<HashedPrefix>>(std::move(hashed)), joined, &pool]() mutable {
    return assemble_segments(target, segments, total, sha, std::move(*hashed), joined, &pool);
  };
  // The joining step itself may fail (a throw, or the pool dropped it): the segments stay, named
  // by the sidecar, so the next attempt joins them again without fetching them.
  auto ran = co_await a.run.blocking_step("segment-assembly", log::Level::Warn, kSegmentedLog, "合并分片任务失败", join);
  // Recorded for a failed join too. The time runs from before the trail was finished, so it
  // includes that step and any wait for the pool.
  a.net.record_disk_write(std::chrono::duration<double, std::milli>(Steady::now() - t0).count(), a.total);
  if (!ran) {
    PartMeta meta = snapshot_part_meta(*a.table, a.total, a.etag, a.last_modified);
    fold_joined_prefix(meta, joined);
    auto keep = [path = download::part_meta_path(a.item.path), meta = std::move(meta)] {
      (void)write_part_meta(path, meta);
      return 0;
    };
    (void)co_await a.run.blocking_step({}, log::Level::Debug, {}, {}, keep);
    co_return outcome(Out::Kind::Retry, "合并分片任务失败：" + ran.error().what);
  }
  // Two layers: `ran` tells whether the step ran at all, the optional inside it whether the join
  // or its check failed. A step that did not run keeps the segments, whereas a reported failure
  // discards them, so the next attempt starts afresh.
  auto& failed = *ran;
  if (failed) {
    co_await discard(a);
    if (failed->io) {
      auto d = download::explain_disk_error(*failed->io);
      download::set_active_diagnosis(a.net, d);
      co_return outcome(Out::Kind::Retry, d.summary + "（" + failed->io->message() + "）");
    }
    co_return outcome(Out::Kind::Retry, failed->message);
  }
  auto rec = [&a] {
    record_hash_of(a, a.total);
    return 0;
  };
  co_await a.run.blocking(rec);
  // Reports the bytes counted during this attempt, not the file size. When a saved state already
  // covered the file no worker ran, and this is 0.
  co_return completed(a.byte_counter.load());
}

// Waits for every worker coroutine to return.
asio::awaitable<void> join_workers(Attempt& a) {
  // Workers hold a reference to `a`, so the caller must not leave its frame while `running` is
  // above 0. The count is looked at again at least every 50 ms, so the loop ends even when a
  // worker returns without waking the timer.
  a.stop_workers();
  while (a.running > 0) {
    a.wake.expires_after(50ms);
    boost::system::error_code ec;
    co_await a.wake.async_wait(asio::redirect_error(asio::use_awaitable, ec));
  }
}

}  // namespace

// Needs engine services and a known size of at least the threshold, otherwise it returns `Retry`
// with nothing touched. Once the probe is spawned there is no return before `join_workers`, and an
// added early exit has to keep to that.
asio::awaitable<Out> run_segmented_download(Runner& run, const download::SegmentedCall& call) {
  const DownloadItem& item = *call.item;
  if (!call.ctx->net || !item.size || *item.size < kSegmentThreshold) co_return outcome(Out::Kind::Retry, "文件体积不足分段阈值");
  EngineServices& net = *call.ctx->net;
  const uint64_t size = *item.size;

  auto prepare = [target = item.path, size] {
    Prepared p;
    std::error_code ec;
    if (target.has_parent_path()) fsys::create_directories(target.parent_path(), ec);
    if (ec) {
      p.mkdir_error = ec;
      return p;
    }
    // Leftovers that cannot be resumed are cleared here, before any worker opens a segment file,
    // so old bytes cannot mix with new ones.
    p.saved = usable_saved_state(target, size);
    if (!p.saved) discard_segment_state(target);
    return p;
  };
  auto prep = co_await run.blocking(prepare);
  if (prep.mkdir_error) co_return outcome(Out::Kind::Retry, "无法创建目录：" + prep.mkdir_error->message());

  Attempt a(run, call, net);
  a.total = size;
  a.resumed = prep.saved.has_value();
  // A fresh file starts as one segment with id 0 and an inclusive end: 10 MiB gives 0 to 10485759
  // with nothing written.
  std::vector<SavedSegment> plan = a.resumed ? prep.saved->segments : std::vector<SavedSegment>{{0, 0, size - 1, 0}};
  a.saved = std::move(prep.saved);
  if (a.saved) {
    a.etag = a.saved->etag;
    a.last_modified = a.saved->last_modified;
  }
  uint64_t already = 0;
  uint32_t next_id = 0;
  std::vector<SegmentPtr> live;
  const auto now = net.clock().now_steady();
  for (const auto& s : plan) {
    already += s.written;
    // New ids start above the highest saved one because an id names a segment's file. Saved ids 0,
    // 3 and 5 give 6.
    next_id = std::max(next_id, s.id + 1);
    auto seg = std::make_shared<SegmentState>(s.id, s.start, s.end, s.written, now, 0);
    // The end is inclusive: start 100, end 199 and 100 bytes written give 200 > 199, which is
    // done.
    if (s.start + s.written > s.end) seg->done.store(true);
    live.push_back(std::move(seg));
  }
  // The probe is the first segment that still lacks bytes. With none lacking, it stays the front
  // one and the shortcut below decides.
  SegmentPtr probe = live.front();
  for (const auto& s : live)
    if (s->cursor() <= s->end.load()) {
      probe = s;
      break;
    }
  if (call.ctx->job && call.ctx->job->is_paused()) co_return outcome(Out::Kind::Paused);
  a.credit.set(already);
  a.table = std::make_shared<SegmentTable>(std::move(live), next_id, net.clock());
  // Range 0's digest has to begin at byte 0. A resumed attempt did not see the earlier bytes go
  // by, so its stream cannot supply one.
  a.head_intact.store(!a.resumed && probe->id == 0);
  // Every range was in when the last attempt stopped (a stop between its last byte and the join):
  // the parts are joined and checked as that attempt would have, and nothing is fetched again.
  if (a.resumed && segments_cover_file(a.saved->segments, size) &&
      std::ranges::all_of(a.table->segments(), [](const SegmentPtr& s) { return s->done.load(); })) {
    RampState unused;
    co_return co_await assemble(a, unused, *a.saved);
  }
  // The callback refers to `a`, so it is removed with `forget` before the frame goes away.
  const uint64_t cancel_id = run.on_cancel([&a] { a.wake.cancel(); });

  // The probe: its answer decides the attempt's shape. A fresh file is split first, so the probe
  // asks for its own range only: an open range would keep the server sending the rest of the file
  // after the split, and those bytes would be thrown away when the probe stops at its end.
  RampState ramp;
  // Front filling needs a SHA-1 to check and a fresh file to hash from the start. It is withdrawn
  // below when the plan allows a single connection, and then no trail is made.
  a.front = !a.resumed && item.sha1.has_value();
  ramp_plan(a, ramp);
  a.windowed = ramp.cap >= 2;
  a.front = a.front && a.windowed;
  if (a.front) {
    const auto& hooks = run.hooks();
    a.trail = std::make_shared<TrailDigest>(item.path, a.table, size,
                                            hooks.blocking ? hooks.blocking : download::default_blocking_pool());
  }
  // The time until the probe is answered sets the length of the ramp's ticks.
  const auto probe_sent = Steady::now();
  spawn_worker(a, probe, false, true);
  while (!a.head && a.reports.empty() && !run.cancelled()) co_await wait_event(a, Steady::now() + 1h);
  const auto tick = ramp_tick_period(Steady::now() - probe_sent);
  ramp.tick_seconds = std::chrono::duration<double>(tick).count();
  bool whole = false;
  if (a.head && !run.cancelled()) {
    a.final_url = a.head->final_url;
    whole = a.head->whole;
    if (!whole) {
      a.etag = a.head->etag;
      a.last_modified = a.head->last_modified;
      // Done before the loop, which then starts workers for the other ranges still lacking bytes;
      // the probe already has its own. For a whole-body answer none of this happens, and the probe
      // stays the sole worker.
      ramp_setup(a, ramp);
      for (const auto& s : a.table->segments())
        if (s != probe && !s->done.load() && s->remaining() > 0) spawn_worker(a, s, false, false);
    }
  }

  // Supervision.
  bool stopping = false;
  // The first failure decides the outcome. Reports left in the queue after the loop are searched
  // for a pause and nothing else.
  std::optional<SegmentFailure> first_failure;
  std::optional<Out> verdict;
  bool whole_done = false;
  // The first tick measures from the end of a short warm-up (new connections start slowly).
  auto warmup_at = Steady::now() + std::min<Steady::duration>(200ms, tick / 2);
  // With a 300 ms tick the warm-up lasts min(200, 150) = 150 ms and the first tick falls 450 ms
  // after this point.
  auto next_tick = warmup_at + tick;
  auto last_sample = warmup_at;
  // Reports are drained even once `running` is 0, since the last worker may return before its
  // report is read.
  while ((a.running > 0 || !a.reports.empty()) && !run.cancelled()) {
    if (a.reports.empty()) {
      const auto deadline = whole ? Steady::now() + 1h : (ramp.warmed_up ? next_tick : warmup_at);
      co_await wait_event(a, deadline);
      if (!whole && a.head) {
        const auto t = Steady::now();
        if (!ramp.warmed_up && t >= warmup_at) {
          ramp.warmed_up = true;
          ramp.last_bytes = a.byte_counter.load();
          last_sample = t;
        } else if (ramp.warmed_up && t >= next_tick) {
          while (next_tick <= t) next_tick += tick;
          // The real time since the last sample is passed on, so a late wake-up does not overstate
          // the speed. Missed ticks are skipped, not made up for.
          ramp_tick(a, ramp, std::chrono::duration<double>(t - last_sample).count());
          last_sample = t;
        }
      }
      continue;
    }
    SegmentReport r = std::move(a.reports.front());
    a.reports.pop_front();
    if (r.verdict) {
      verdict = r.verdict;
      break;
    }
    if (r.finished) {
      if (whole) {
        whole_done = true;
        break;
      }
      // The finished worker's id is passed along so that its speed can weigh in the split.
      if (a.running > 1 && !stopping) take_over_for_idle_worker(a, ramp, r.id);
      continue;
    }
    if (r.failure.kind == SegmentFailure::Kind::Paused) {
      stopping = true;
      break;
    }
    first_failure = r.failure;
    break;
  }
  // From here on nobody writes to the table or to the whole-body fields, so what follows reads
  // final values.
  co_await join_workers(a);
  run.forget(cancel_id);
  // Reports that arrived while the others stopped (a pause seen by several writers).
  for (const auto& r : a.reports)
    if (!r.finished && !r.verdict && r.failure.kind == SegmentFailure::Kind::Paused) stopping = true;

  if (verdict) co_return *verdict;
  if (whole) {
    // A whole stream is not described by ranges, so none of the exits in this block writes a
    // sidecar.
    if (whole_done && !run.cancelled()) co_return co_await finish_whole(a);
    if (run.cancelled()) co_return outcome(Out::Kind::Cancelled);
    if (stopping || (call.ctx->job && call.ctx->job->is_paused())) co_return outcome(Out::Kind::Paused);
    if (first_failure) co_return from_failure(*first_failure);
    co_return outcome(Out::Kind::Retry, "下载中断");
  }
  if (!a.head) {
    // The probe never got an accepted answer: nothing new was written.
    if (run.cancelled()) co_return outcome(Out::Kind::Cancelled);
    if (first_failure) {
      if (first_failure->kind == SegmentFailure::Kind::Fatal) co_await discard(a);
      co_return from_failure(*first_failure);
    }
    if (stopping) co_return outcome(Out::Kind::Paused);
    co_return outcome(Out::Kind::Retry, "下载中断");
  }
  // Cancellation is tested before pause and failure, but a pause report seen by a worker still
  // turns the result into `Paused`.
  if (run.cancelled()) {
    co_await save_sidecar(a);
    co_return outcome(stopping ? Out::Kind::Paused : Out::Kind::Cancelled);
  }
  if (stopping || (call.ctx->job && call.ctx->job->is_paused())) {
    co_await save_sidecar(a);
    co_return outcome(Out::Kind::Paused);
  }
  if (first_failure) {
    // `save_sidecar` has finished the trail by the time it returns, so a following discard does
    // not run alongside it. For a fatal failure the discard then takes away the state just saved.
    co_await save_sidecar(a);
    if (first_failure->kind == SegmentFailure::Kind::Fatal) co_await discard(a);
    co_return from_failure(*first_failure);
  }
  PartMeta snap = snapshot_part_meta(*a.table, a.total, a.etag, a.last_modified);
  // All workers may have ended well while some range is still short, for example one that was
  // split off and got no worker. The gap goes into the sidecar and the retry, after 80 ms, fetches
  // just that.
  if (!segments_cover_file(snap.segments, a.total)) {
    co_await save_sidecar(a);
    co_return outcome(Out::Kind::Retry, "分片区间尚未写满，准备继续补齐", 80ms);
  }
  co_return co_await assemble(a, ramp, snap);
}

}  // namespace launcher_core::net::segmented
