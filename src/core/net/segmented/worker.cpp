// The segment workers: each fetches one range over an HTTP/1.1 connection of its own into the
// segment's file, a window per request, then takes over the tail of the slowest range, until
// nothing is left. A worker holds its connection permit from its first request to its last.
#include <sys/stat.h>

#include <algorithm>

#include "core/fs/atomic.h"
#include "core/net/download/failures.h"
#include "core/net/download/part_file.h"
#include "core/net/download/request.h"
#include "core/net/download/verify.h"
#include "core/net/failure_texts.h"
#include "core/net/download/services.h"
#include "core/net/segmented/attempt.h"
#include "core/net/segmented/sidecar.h"
#include "core/net/telemetry_recorder.h"

namespace launcher_core::net::segmented {

namespace fsys = std::filesystem;
namespace ft = launcher_core::net::failure_texts;
using namespace std::chrono_literals;
using download::ResponseHead;
using download::TransferResult;
using Kind = SegmentFailure::Kind;

namespace {

const std::string kHtmlHijack = std::string(ft::kStructurePrefix) + "下载源返回了 HTML 劫持页面";

// The last field stays false here; fetch_range sets it to true only for a request that failed
// before any response head arrived.
SegmentFailure retry(std::string m, std::optional<std::chrono::milliseconds> d = std::nullopt) {
  return SegmentFailure{Kind::Retry, std::move(m), d, false};
}
SegmentFailure fatal(std::string m) { return SegmentFailure{Kind::Fatal, std::move(m), std::nullopt, false}; }

SegmentedOutcome seg_outcome(SegmentedOutcome::Kind k, std::string m = {},
                             std::optional<std::chrono::milliseconds> d = std::nullopt) {
  SegmentedOutcome o;
  o.kind = k;
  o.message = std::move(m);
  o.delay = d;
  return o;
}

// False without a scoped header, and also when the URL yields no https host. on_head uses it to
// tell a refused credential (401 or 403 from a host that was sent the header) from an ordinary bad
// status.
bool host_listed(const std::optional<ScopedHeader>& scoped, const std::string& url) {
  if (!scoped) return false;
  auto host = https_url_host(url);
  return host && std::find(scoped->hosts.begin(), scoped->hosts.end(), *host) != scoped->hosts.end();
}

// Writes one ranged answer (or, for the probe of a server that ignores ranges, the whole body)
// into the segment's file. Runs on the transfer loop's thread; the worker reads it afterwards.
class SegmentSink : public download::TransferSink {
 public:
  // The average starts from the rate stored on the segment, so a new window goes on from the
  // previous one instead of measuring from nothing.
  SegmentSink(Attempt& a, SegmentPtr seg, uint64_t first, bool probe, download::DiskIo& io)
      : a_(a), seg_(std::move(seg)), first_(first), probe_(probe), io_(io),
        rec_(&a.net.telemetry()), host_(https_url_host(*a.ctx_url)), avg_(static_cast<double>(seg_->rate.load())) {}

  // Returning false ends the transfer. The checks run from status to validators, total and range
  // start, and the segment file is opened only after all of them pass, so a refused answer leaves
  // the stored bytes alone. The probe mostly answers with a verdict about the whole source, a
  // later window with a failure of its segment.
  bool on_head(const ResponseHead& head) override {
    if (auto resolver = a_.net.download_resolver()) {
      auto answered = https_url_host(head.url);
      // Without an https host in the answering URL, the host of the source URL is credited
      // instead.
      if (!answered) answered = host_;
      if (answered) resolver->note_host_answered(*answered);
    }
    const uint16_t s = head.status;
    const bool binary = download::is_binary_kind(a_.item.path);
    if (probe_) {
      if ((s == 200 || s == 206) && binary && download::content_type_is_html(head.header("content-type")))
        return refuse(seg_outcome(SegmentedOutcome::Kind::NextSource,
                                  std::string(ft::kStructurePrefix) + "下载源返回了 HTML 网页而非目标文件"));
      // Status 200 means the server ignored the Range header and is sending the file from its
      // first byte.
      if (s == 200) return start_whole(head);
      if (s == 416) {
        // Makes fetch_range drop the saved segment state before the retry, since asking again from
        // the same offset would get the same 416.
        discard = true;
        return refuse(seg_outcome(SegmentedOutcome::Kind::Retry, "断点位置失效，重置从头下载", 50ms));
      }
      if (s == 429) {
        a_.net.telemetry().record_event(telemetry::TelemetryEventKind::RateLimitCooldown, "触发下载源 429 限流，等待退避恢复",
                                        a_.net.clock());
        return refuse(seg_outcome(SegmentedOutcome::Kind::Retry, "服务器返回 " + download::status_text(s),
                                  std::chrono::seconds(download::retry_after_secs(head.header("retry-after")))));
      }
      if ((s >= 500 && s <= 599) || s == 408)
        return refuse(seg_outcome(SegmentedOutcome::Kind::Retry, "服务器返回 " + download::status_text(s)));
      // Has to stand before the general check for 206, which would otherwise swallow these two
      // codes and lose the hint about the credentials.
      if ((s == 401 || s == 403) && host_listed(a_.ctx.host_header, *a_.ctx_url))
        return refuse(seg_outcome(SegmentedOutcome::Kind::NextSource,
                                  "下载源拒绝了启动器的凭据（服务器返回 " + download::status_text(s) + "）"));
      if (s != 206) return refuse(seg_outcome(SegmentedOutcome::Kind::NextSource, "服务器返回 " + download::status_text(s)));
    } else {
      if (s == 429) {
        failure = retry("分段下载触发 429 限流", std::chrono::seconds(download::retry_after_secs(head.header("retry-after"))));
        return false;
      }
      if (s != 206) {
        failure = retry("分片请求返回异常状态 " + download::status_text(s));
        return false;
      }
    }
    const auto etag = header_text(head.header("etag"));
    const auto last_modified = header_text(head.header("last-modified"));
    const auto range = header_text(head.header("content-range"));
    const auto parsed = range ? parse_content_range(*range) : std::nullopt;
    if (probe_) {
      if (parsed && parsed->total && *parsed->total != a_.total)
        return refuse(seg_outcome(SegmentedOutcome::Kind::NextSource, "大小不对：期望 " + std::to_string(a_.total) +
                                                                          " 字节，下载源返回总长 " + std::to_string(*parsed->total) + " 字节"));
      // On a resume the stored bytes are of use only if they come from the same remote file, so a
      // mismatch with the saved validators throws them away and starts again.
      if (a_.resumed && !part_meta_matches_remote(*a_.saved, etag, last_modified)) {
        discard = true;
        return refuse(seg_outcome(SegmentedOutcome::Kind::Retry, "远端文件已更新，清理旧分片从头下载", 50ms));
      }
    } else {
      bool changed = false;
      // A validator counts only when both sides have it, and Last-Modified is looked at only when
      // the ETags cannot be compared. With equal ETags a different Last-Modified is therefore
      // ignored.
      if (a_.etag && etag) changed = *a_.etag != *etag;
      else if (a_.last_modified && last_modified) changed = *a_.last_modified != *last_modified;
      if (changed) {
        failure = retry("远端 ETag 发生变更，重新校验下载", 50ms);
        return false;
      }
      if (parsed && parsed->total && *parsed->total != a_.total) {
        // Fatal, unlike the neighbouring checks: the server states another file size, while a
        // changed validator or a wrong start is worth another request.
        failure = fatal("大小不对：分段总长不一致（" + std::to_string(*parsed->total) + " != " + std::to_string(a_.total) + "）");
        return false;
      }
    }
    // Bytes are stored only when the answer starts where this segment continues.
    if (!parsed || parsed->start != first_) {
      const std::string got = parsed ? std::to_string(parsed->start) : std::string("无");
      failure = retry("分片响应起点不符：请求 " + std::to_string(first_) + "，返回 " + got);
      // The probe reports the same text as a verdict, which fetch_range reads before the failure.
      if (probe_) return refuse(seg_outcome(SegmentedOutcome::Kind::Retry, failure->message));
      return false;
    }
    if (!open_segment_file()) return false;
    // From here fetch_range treats a failure as the writer's own and closes the range; before this
    // point a refusal leaves the range open.
    writing = true;
    // Read after open_segment_file, which may have set written back to 0. Only the first bytes of
    // a segment are checked for HTML; a continued one has passed that point.
    sniffing_ = binary && seg_->written.load() == 0;
    if (probe_) {
      HeadAccepted accepted{head.url, etag, last_modified, false};
      // This runs on the transfer loop's thread, so the head is handed to the attempt's own io
      // context, and cancelling the timer wakes whoever waits on it.
      asio::post(a_.run.io(), [&a = a_, accepted] { a.head = accepted; a.wake.cancel(); });
    }
    window_start_ = a_.table->clock().now_steady();
    return true;
  }

  bool on_data(const char* data, size_t size) override {
    std::string_view chunk(data, size);
    if (sniffing_) {
      // Keeps at most 512 bytes for the check: with 500 already held, only 12 more are taken from
      // the chunk.
      sniff_.append(chunk.substr(0, 512 - std::min<size_t>(512, sniff_.size())));
      if (download::looks_like_html(sniff_)) {
        if (whole_) html_in_whole = true;
        failure = fatal(kHtmlHijack);
        return false;
      }
      // Sixteen bytes without a sign of HTML end the check; shorter first chunks are collected
      // until that many are there.
      if (sniff_.size() >= 16) sniffing_ = false;
    }
    if (whole_) return take_whole(chunk);
    const uint64_t position = seg_->cursor();
    // Loaded again for every chunk, because a take-over can cut the range while it is being
    // filled. The end is inclusive: position 100 with end 149 leaves room for 50 bytes.
    const uint64_t end = seg_->end.load();
    if (position > end) {
      // Not a failure: the transfer is stopped with neither failure nor verdict set, and
      // fetch_range takes that as a completed pass.
      range_done = true;
      return false;
    }
    const size_t n = static_cast<size_t>(std::min<uint64_t>(chunk.size(), end - position + 1));
    if (auto ec = file_->write_all(chunk.substr(0, n))) {
      failure = retry("写入分片失败：" + ec.message());
      return false;
    }
    // Once head_intact has dropped, the digest is no longer fed, and fetch_range does not hand it
    // on either.
    if (sha && a_.head_intact.load()) sha->update(chunk.substr(0, n));
    // Raised only after write_all has accepted the bytes, so a failed write is never counted. The
    // cursor moves with it, and the trail is poked only afterwards.
    seg_->written.store(seg_->written.load() + n);
    seg_->last_progress_ms.store(a_.table->elapsed_ms());
    count(n);
    if (a_.trail) a_.trail->poke();
    window_bytes_ += n;
    sample_rate(0.25);
    bytes += n;
    // The chunk ran past the range's end; the surplus is dropped and belongs to whoever holds the
    // next range.
    if (n < chunk.size()) {
      range_done = true;
      return false;
    }
    return true;
  }

  // Flushes and closes the file (blocking pool); the flush error. The request's last bytes count
  // towards the segment's rate, which sizes its next window.
  std::error_code close() {
    // The lower limit lets a short last stretch count: 0.1 s of data would miss the 0.25 s used
    // while receiving. Anything under 0.05 s is still left out as too short to measure.
    if (!whole_ && window_bytes_ > 0) sample_rate(0.05);
    if (!file_) return {};
    auto ec = file_->flush();
    file_->close();
    file_.reset();
    // The flush may have brought the last buffered bytes into the file, so the digest is told once
    // more.
    if (a_.trail && !whole_) a_.trail->poke();
    return ec;
  }

  std::optional<SegmentFailure> failure;
  std::optional<SegmentedOutcome> verdict;
  bool discard = false;
  bool range_done = false;
  bool html_in_whole = false;
  bool writing = false;  // the segment file is open: a failure from here on is the writer's
  uint64_t bytes = 0;
  std::optional<fs::Sha1> sha;

 private:
  // Folds the bytes since the last sample into the segment's rate once `min_secs` have passed.
  void sample_rate(double min_secs) {
    const auto now = a_.table->clock().now_steady();
    const double secs = std::chrono::duration<double>(now - window_start_).count();
    // A span that is too short keeps its bytes and its start time, so they count in the next
    // sample.
    if (secs < min_secs) return;
    const double sample = static_cast<double>(window_bytes_) / secs;
    // The first sample is taken as it is, later ones weigh 30%: an average of 1000000 and a sample
    // of 2000000 bytes/s give 1300000.
    avg_ = avg_ <= 0 ? sample : 0.7 * avg_ + 0.3 * sample;
    seg_->rate.store(avg_ <= 0 ? 0 : static_cast<uint64_t>(avg_));
    window_start_ = now;
    window_bytes_ = 0;
  }
  bool refuse(SegmentedOutcome o) {
    verdict = std::move(o);
    return false;
  }
  // Called only after a successful write, with the bytes stored and not those received. Relaxed
  // order is enough for the plain totals, as no other data is published through them.
  void count(uint64_t n) {
    a_.credit.add(n);
    a_.batch.network_bytes.fetch_add(n, std::memory_order_relaxed);
    a_.batch.mark();
    a_.byte_counter.fetch_add(n, std::memory_order_relaxed);
    rec_->received_bytes.fetch_add(n, std::memory_order_relaxed);
  }
  // Appends only when the file on disk is exactly as long as the count says. Otherwise the count
  // returns to 0, and a request made for the middle no longer fits: with start 1000, 500 bytes
  // counted and 300 on disk, the cursor falls back to 1000 while the answer starts at 1500, so the
  // pass ends in a retry from the range's start.
  bool open_segment_file() {
    const fsys::path path = download::segment_file_path(a_.item.path, seg_->id);
    bool append = false;
    if (seg_->written.load() > 0) {
      struct stat st {};
      if (::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && static_cast<uint64_t>(st.st_size) == seg_->written.load())
        append = true;
      else {
        // The file no longer holds what was counted: fetch the range again, and hash it afresh.
        if (a_.trail) a_.trail->doubt();
        seg_->written.store(0);
      }
    }
    if (!append && seg_->cursor() != first_) {
      failure = retry("分片响应起点不符：请求 " + std::to_string(first_) + "，返回 " + std::to_string(seg_->cursor()));
      return false;
    }
    auto fd = append ? io_.open_write(path, true) : download::create_part_file(io_, path);
    if (!fd) {
      failure = retry("无法打开分片文件：" + fd.error().message());
      return false;
    }
    file_ = std::make_unique<download::PartWriter>(io_, *fd);
    return true;
  }
  bool start_whole(const ResponseHead& head) {
    // The saved ranges go before the new file is created, because the whole body is written to
    // segment 0's file. The credit returns to zero with them, as all bytes are counted again.
    discard_segment_state(a_.item.path);
    a_.credit.set(0);
    auto fd = download::create_part_file(io_, download::segment_file_path(a_.item.path, 0));
    if (!fd) return refuse(seg_outcome(SegmentedOutcome::Kind::Retry, "无法写入临时文件：" + fd.error().message()));
    file_ = std::make_unique<download::PartWriter>(io_, *fd);
    whole_ = true;
    writing = true;
    sniffing_ = download::is_binary_kind(a_.item.path);
    if (a_.item.sha1) sha.emplace();
    // No validators are kept for a whole body. The whole flag is what fetch_range and worker look
    // at to finish the digest and to skip the take-overs.
    HeadAccepted accepted{head.url, std::nullopt, std::nullopt, true};
    asio::post(a_.run.io(), [&a = a_, accepted] { a.head = accepted; a.wake.cancel(); });
    return true;
  }
  // With a total of 1000 and 990 bytes stored, a chunk of 10 fits and one of 11 is refused before
  // anything of it is written. The inner min keeps the unsigned subtraction from wrapping.
  bool take_whole(std::string_view chunk) {
    // A server that ignored the range may stream without end: never store past the declared size.
    if (chunk.size() > a_.total - std::min(bytes, a_.total)) {
      failure = fatal(std::string(ft::kSizeMismatchPrefix) + "应为 " + std::to_string(a_.total) +
                      " 字节，下载源发来的更多");
      return false;
    }
    if (auto ec = file_->write_all(chunk)) {
      failure = retry("写入失败：" + ec.message());
      return false;
    }
    if (sha) sha->update(chunk);
    bytes += chunk.size();
    count(chunk.size());
    return true;
  }

  Attempt& a_;
  SegmentPtr seg_;
  // The offset the request asked for; the answer and the segment's cursor must both match it.
  uint64_t first_;
  bool probe_;
  download::DiskIo& io_;
  telemetry::TelemetryRecorder* rec_;
  std::optional<std::string> host_;
  std::unique_ptr<download::PartWriter> file_;
  bool whole_ = false;
  bool sniffing_ = false;
  std::string sniff_;
  std::chrono::steady_clock::time_point window_start_;
  uint64_t window_bytes_ = 0;
  // The same rate as the segment's, kept as a fraction between samples; 0 means nothing has been
  // measured yet.
  double avg_ = 0;
};

// One pass over the current range; none when the range is complete, else the failure (or the
// probe's verdict) to report.
struct PassEnd {
  std::optional<SegmentFailure> failure;
  std::optional<SegmentedOutcome> verdict;
  // Set for failures after the segment file was opened; the worker then marks the segment done.
  bool writer_failed = false;
};

// Reserves one window, sends its request, closes the sink on the blocking pool and turns the
// result into a failure, a verdict or neither. The caller's total grows by the stored bytes even
// when the pass fails.
asio::awaitable<PassEnd> fetch_range(Attempt& a, const SegmentPtr& seg, bool fresh, bool probe, uint64_t& total) {
  PassEnd out;
  if (a.child.is_cancelled()) {
    out.failure = SegmentFailure{Kind::Cancelled, {}, std::nullopt, false};
    co_return out;
  }
  const auto window = a.table->reserve_window(seg, a.windowed, a.front ? kFrontWindowBytes : 0);
  if (!window) co_return out;
  const uint64_t first = window->first;
  const uint64_t end = window->last;
  telemetry::ScopedCount segments(a.net.telemetry().active_h1_segments);
  const ClientPool pool = a.net.client_pool_handles();
  download::TransferRequest req;
  req.client = fresh ? pool.http1_fresh : pool.http1_pooled;
  req.request.url = probe ? *a.ctx_url : a.final_url;
  std::string range = "bytes=" + std::to_string(first) + "-" + std::to_string(end);
  // A probe whose window reaches the file's end asks for an open range: total 1000 with window
  // 0-999 sends bytes=0-. A resume that continues elsewhere, say at 400, keeps its exact range,
  // because the open form would start at 0.
  if (probe && end + 1 >= a.total && !(a.resumed && (first != 0 || seg->id != 0))) range = "bytes=0-";
  req.request.headers.push_back({"Range", range});
  req.request.scoped = a.ctx.host_header;
  req.lane = seg->id;
  req.cancel = a.child;
  req.pause = a.ctx.job;
  req.stall_timeout = 12000ms;
  req.expected_length = end - first + 1;  // a ranged answer; the sink stops at the range's end
  req.bucket = a.net.bucket();
  download::DiskIo& io = download::disk_of(a.run.hooks());
  SegmentSink sink(a, seg, first, probe, io);
  // Range 0's digest runs on from one window to the next.
  if (seg->id == 0 && a.item.sha1 && a.head_intact.load()) {
    if (probe) {
      sink.sha.emplace();
    } else {
      std::lock_guard lock(a.head_mu);
      sink.sha = std::move(a.head_sha);
      // A moved-from optional still counts as holding a value, so the reset is what marks the
      // digest as lent to the sink.
      a.head_sha.reset();
    }
  }
  auto ex = co_await download::send_download_request(a.run, a.net.transfer_loops(), req, sink);
  auto close_fn = [&sink] { return sink.close(); };
  // Awaited on every path before the result is judged, so the file is already closed when a branch
  // below deletes it.
  const std::error_code flushed = co_await a.run.blocking(close_fn);
  total += sink.bytes;
  if (probe && a.head && a.head->whole) {
    a.whole_received = sink.bytes;
    if (sink.sha) a.whole_sha1 = sink.sha->finish_hex();
    // Prevents the next block from storing an already finished digest as the running one for range
    // 0.
    sink.sha.reset();
  }
  if (sink.sha && a.head_intact.load()) {
    std::lock_guard lock(a.head_mu);
    a.head_sha = std::move(sink.sha);
  }
  using End = TransferResult::End;
  const auto& r = ex.result;
  // Besides flagging the writer, a failure in range 0 gives up its running digest, which later
  // windows would otherwise continue.
  auto writer_fail = [&](SegmentFailure f) {
    out.failure = std::move(f);
    out.writer_failed = true;
    if (seg->id == 0) a.head_intact.store(false);
  };
  // What the sink objected to is read before the transfer's own end: the switch below takes Done
  // and Stopped as success, so a refused answer would otherwise pass for a finished window.
  if (ex.refusal) {
    out.failure = fatal(*ex.refusal);
  } else if (sink.verdict) {
    out.verdict = sink.verdict;
    if (sink.discard) {
      auto discard_fn = [target = a.item.path] {
        discard_segment_state(target);
        return 0;
      };
      co_await a.run.blocking(discard_fn);
    }
  } else if (r.end == End::Failed && !r.head_received) {
    // No head arrived, so nothing was written and only the connection or the request is judged.
    // The probe turns this into a verdict on the source, a later window into a segment failure
    // that carries the connection flag.
    auto o = download::classify_send_error(download::RequestError{r.error, {}}, https_url_host(req.request.url), &a.net);
    if (probe) {
      out.verdict = seg_outcome(o.kind == download::AttemptOutcome::Kind::NextSource ? SegmentedOutcome::Kind::NextSource
                                                                                    : SegmentedOutcome::Kind::Retry,
                                o.failure.message, o.failure.retry_after);
      out.verdict->connection_failure = o.kind != download::AttemptOutcome::Kind::NextSource;
    } else if (o.kind == download::AttemptOutcome::Kind::NextSource) {
      out.failure = fatal(o.failure.message);
    } else {
      out.failure = SegmentFailure{Kind::Retry, o.failure.message, std::nullopt, true};
    }
  } else if (sink.failure && sink.html_in_whole) {
    out.verdict = seg_outcome(SegmentedOutcome::Kind::NextSource, sink.failure->message);
    // The stored part of the body is a web page, so it is removed before the next source is tried.
    auto rm = [p = download::segment_file_path(a.item.path, 0)] { return fs::atomic::remove_with_retry(p); };
    co_await a.run.blocking(rm);
  } else if (sink.failure && sink.writing) {
    writer_fail(*sink.failure);
  } else if (sink.failure) {
    out.failure = sink.failure;  // the answer was refused (status, validators, range start): the range stays open
  } else {
    switch (r.end) {
      case End::Done:
      case End::Stopped:
        // Bytes were counted as soon as the writer accepted them, so a failed flush means the file
        // may hold less than the count and the pass cannot stand as good.
        if (flushed) writer_fail(retry("刷新分片失败：" + flushed.message()));
        break;
      case End::Failed:
        writer_fail(retry("分片传输中断：" + (r.error ? r.error->display() : std::string())));
        break;
      case End::Stalled:
        writer_fail(retry("分片接收长时间停滞", 120ms));
        break;
      case End::TooLong:
        writer_fail(fatal(download::unknown_length_cap_outcome(req.unknown_length_cap).failure.message));
        break;
      case End::Paused:
        writer_fail(SegmentFailure{Kind::Paused, {}, std::nullopt, false});
        break;
      case End::Cancelled:
        writer_fail(SegmentFailure{Kind::Cancelled, {}, std::nullopt, false});
        break;
    }
  }
  co_return out;
}

// Goes window by window through its range, then looks for another range until none is left. Each
// normal way out files one report; an exception is reported by spawn_worker instead.
asio::awaitable<void> worker(Attempt& a, SegmentPtr seg, bool fresh, bool probe) {
  uint64_t total = 0;
  bool first_worker = probe;  // the probe's first take-over is worded apart
  SegmentReport report;
  report.id = seg->id;
  // Held by this coroutine's frame, so the permits last over all windows and take-overs and are
  // given back on any exit.
  auto permits = co_await download::acquire_transfer_permits(a.run, a.net, a.ctx.extra_permit);
  if (!permits) {
    report.failure = SegmentFailure{Kind::Cancelled, {}, std::nullopt, false};
    a.report(std::move(report));
    co_return;
  }
  for (bool streamed_whole = false; !streamed_whole;) {
    // The end is read again before each window, so a range cut short by a take-over finishes
    // early.
    while (seg->cursor() <= seg->end.load()) {
      auto pass = co_await fetch_range(a, seg, fresh, probe, total);
      if (pass.verdict || pass.failure) {
        // Only after a writer failure; an answer that was merely refused leaves the range open.
        if (pass.writer_failed) seg->done.store(true);
        report.id = seg->id;
        report.verdict = std::move(pass.verdict);
        if (pass.failure) report.failure = std::move(*pass.failure);
        report.bytes = total;
        a.report(std::move(report));
        co_return;
      }
      // The one response carried the entire file, so there are no further windows to fetch and no
      // tail to take over.
      if (probe && a.head && a.head->whole) {
        streamed_whole = true;
        break;
      }
      fresh = false;  // the next window goes over the connection this one kept alive
      // Later windows of this worker report plain segment failures, since the source has been
      // accepted by now.
      probe = false;
    }
    if (streamed_whole) break;
    // The range is complete: take over the tail of the range that would finish last.
    seg->done.store(true);
    // Filling in offset order, the next window at the front comes first; it is no take-over.
    if (a.front) {
      if (auto next = a.table->take_front()) {
        seg = next->segment;
        fresh = false;
        first_worker = false;
        continue;
      }
    }
    // The rate just reached goes along for the choice of a range; without a suitable one this
    // worker is finished.
    auto stolen = a.table->split_for_steal(seg->rate.load());
    if (!stolen) break;
    a.net.telemetry().work_steals.fetch_add(1);
    a.net.telemetry().record_event(telemetry::TelemetryEventKind::WorkStolen,
                                   first_worker ? "首段完成，主动协同分担慢连接剩余分片" : "快连接完成分片，已主动分担慢连接剩余区间",
                                   a.net.clock());
    seg = stolen->segment;
    // If the range's former holder had stalled, the tail is fetched over a new connection instead
    // of a pooled one.
    fresh = stolen->victim_stalled;
    first_worker = false;
  }
  // The id is that of the last range held, while the byte count covers all ranges this worker
  // fetched.
  report.id = seg->id;
  report.finished = true;
  report.bytes = total;
  a.report(std::move(report));
}

}  // namespace

Attempt::Attempt(Runner& r, const download::SegmentedCall& call, EngineServices& n)
    : run(r), ctx(*call.ctx), item(*call.item), net(n), credit(*call.credit), batch(*call.batch), ctx_url(call.url),
      wake(r.io()) {
  // Cancelling the runner cancels the child token as well. The callback captures a copy of the
  // token rather than the attempt itself.
  parent_callback_ = r.cancel().on_cancel([c = child] { c.cancel(); });
}

// Takes the callback back from the runner's token and stops the trail without waiting for its
// running turn.
Attempt::~Attempt() {
  run.cancel().remove_callback(parent_callback_);
  if (trail) trail->stop();
}

// The report is queued before the timer is cancelled, so the waiter finds it on waking.
void Attempt::report(SegmentReport r) {
  reports.push_back(std::move(r));
  wake.cancel();
}

// Both the worker and its completion handler use the attempt by reference, so it must outlive
// them, that is, until running is back at 0. The count goes up before the coroutine starts, so a
// worker not yet begun is already included.
void spawn_worker(Attempt& a, SegmentPtr segment, bool fresh_connection, bool probe) {
  ++a.running;
  asio::co_spawn(a.run.io(), worker(a, std::move(segment), fresh_connection, probe), [&a](std::exception_ptr e) {
    // An exception bypasses the worker's own report, so a retry is filed here and the attempt does
    // not wait in vain.
    if (e) {
      SegmentReport r;
      r.failure = SegmentFailure{Kind::Retry, "分段任务异常结束", std::nullopt, false};
      a.reports.push_back(r);
    }
    --a.running;
    a.wake.cancel();
  });
}

}  // namespace launcher_core::net::segmented
