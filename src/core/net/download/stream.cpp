/*
 * Fetches one download item from one URL and turns the result into an AttemptOutcome.
 * stream_transfer looks at the `.part` an earlier attempt left, takes permits, and sends the
 * request with a StreamSink that judges the head and stores the body on the loop thread. Small
 * bodies stay in memory, others go to the `.part`. The sink records its decisions in its public
 * fields, and the coroutine reads them only after the transfer has ended, to keep the `.part`,
 * remove it, start again or finish the file.
 */
#include "core/net/download/stream.h"

#include <sys/stat.h>

#include <algorithm>

#include "core/fs/beneath.h"
#include "core/fs/sha1.h"
#include "core/net/download/failures.h"
#include "core/net/failure_texts.h"
#include "core/net/download/finish.h"
#include "core/net/download/part_file.h"
#include "core/net/download/request.h"
#include "core/net/download/verify.h"
#include "core/net/explain.h"
#include "core/net/download/services.h"
#include "core/net/telemetry_recorder.h"

namespace launcher_core::net::download {

namespace ft = launcher_core::net::failure_texts;

namespace asio = boost::asio;
namespace fsys = std::filesystem;
using namespace std::chrono_literals;

namespace {

// 1 MiB. Items known to be larger go straight to the `.part`; smaller ones and those of unknown
// size start in memory and move to the file once the buffer would pass this.
constexpr uint64_t kMemoryLimit = 1048576;
const std::string kHtmlHijack = std::string(ft::kStructurePrefix) + "下载源返回了 HTML 劫持页面";

std::string size_mismatch(uint64_t expected, uint64_t actual) {
  return std::string(ft::kSizeMismatchPrefix) + "应为 " + std::to_string(expected) + " 字节，实际 " + std::to_string(actual) + " 字节";
}

AttemptFailure write_failure(const std::error_code& ec) { return disk_failure("写入失败：" + ec.message(), ec); }

// True when the URL's host is one the scoped header is meant for, by exact match. A 401 or 403
// from such a host is reported as a refusal of that header's request, with its own text and
// explanation.
bool host_listed(const std::optional<ScopedHeader>& scoped, const std::string& url) {
  if (!scoped) return false;
  auto host = https_url_host(url);
  return host && std::find(scoped->hosts.begin(), scoped->hosts.end(), *host) != scoped->hosts.end();
}

// The receiving side of one attempt. Runs on the loop thread while the transfer runs; the attempt
// reads it after the transfer has ended.
class StreamSink : public TransferSink {
 public:
  StreamSink(const DownloadContext& ctx, const DownloadItem& item, const std::string& url, fsys::path part,
             uint64_t resume_offset, ProgressCredit& credit, BatchProgress& batch, DiskIo& io)
      : ctx_(ctx),
        item_(item),
        url_(url),
        part_(std::move(part)),
        resume_offset_(resume_offset),
        credit_(credit),
        batch_(batch),
        io_(io),
        rec_(ctx.net ? &ctx.net->telemetry() : nullptr),
        gauge_(rec_),
        host_(https_url_host(url)),
        binary_(is_binary_kind(item.path)) {}

  // Returning false ends the transfer without reading a body. Before that, either `outcome` or
  // `resume_rejected` is set, which is how stream_transfer tells a verdict from a request to start
  // over.
  bool on_head(const ResponseHead& head) override {
    if (ctx_.net) {
      if (auto resolver = ctx_.net->download_resolver()) {
        // After redirects the host that answered can differ from the one asked, so the final URL
        // is looked at first. Any status counts as an answer here, even an error.
        auto answered = https_url_host(head.url);
        if (!answered) answered = host_;
        if (answered) resolver->note_host_answered(*answered);
      }
    }
    const uint16_t s = head.status;
    const std::string text = status_text(s);
    // This test must come before the general 2xx branch, which would treat the partial body as a
    // whole file and write it from offset 0.
    if (s == 206 && resume_offset_ > 0) {
      if (!content_range_continues(head.header("content-range"), resume_offset_, item_.size)) {
        resume_rejected = true;
        return false;
      }
      resuming = true;
    } else if (s == 416) {
      // The offset came from the length of the `.part`, so keeping that file would make the next
      // attempt ask for the same range again.
      remove_part = true;
      outcome = AttemptOutcome::retry(invalid_resume_failure());
      return false;
    } else if (s == 429) {
      AttemptFailure f{"服务器返回 " + text, explain_rate_limited(host_label_text(host_))};
      f.retry_after = std::chrono::seconds(retry_after_secs(head.header("retry-after")));
      f.http_status = s;
      if (ctx_.net)
        ctx_.net->telemetry().record_event(telemetry::TelemetryEventKind::RateLimitCooldown,
                                           host_label_text(host_) + " 触发 429 限流，等待退避", ctx_.net->clock());
      outcome = AttemptOutcome::retry(std::move(f));
      return false;
    } else if (s >= 200 && s <= 299) {
      // The server sent the whole file, even if a range was asked for. Clearing the offset makes
      // the byte counts below start at 0 and the old `.part` content is not continued.
      resuming = false;
      resume_offset_ = 0;
    } else if ((s >= 500 && s <= 599) || s == 408 || s == 425) {
      AttemptFailure f{"服务器返回 " + text};
      f.http_status = s;
      outcome = AttemptOutcome::retry(std::move(f));
      return false;
    } else if ((s == 401 || s == 403) && host_listed(ctx_.host_header, url_)) {
      std::string message = std::string(ft::kRefusalPrefix) + "（服务器返回 " + text + "）";
      outcome = AttemptOutcome::next_source(message, explain_source_refused(host_, message), s);
      return false;
    } else {
      // Everything else, such as a 404 or a 3xx whose redirect was not followed, moves on to the
      // next source, as asking this one again would not help.
      std::string message = "服务器返回 " + text;
      outcome = AttemptOutcome::next_source(message, refusal_diagnosis_for_status(s == 401 || s == 403, host_, message), s);
      return false;
    }
    // A body follows.
    if (binary_ && content_type_is_html(head.header("content-type"))) {
      // Nothing of this body has been stored yet, so `remove_part` stays false and a `.part` from
      // an earlier attempt survives for the next source.
      outcome = AttemptOutcome::next_source(std::string(ft::kStructurePrefix) + "下载源返回了 HTML 网页而非目标文件");
      return false;
    }
    // Always the size of the whole file. With the item's size unknown, a resumed answer's
    // Content-Length covers only the rest: 4000 bytes after an offset of 1000 give 5000.
    if (item_.size) expected_total = *item_.size;
    else if (head.content_length) expected_total = *head.content_length + resume_offset_;
    if (resuming) {
      // Bytes already on disk count as progress, so the credit starts at the offset instead of 0.
      credit_.set(resume_offset_);
      auto fd = io_.open_write(part_, true);
      if (!fd) return fail(AttemptOutcome::retry(temp_open_failure(fd.error())));
      file_ = std::make_unique<PartWriter>(io_, *fd);
    } else if (item_.size && *item_.size > kMemoryLimit) {
      credit_.set(0);
      if (!open_file()) return false;
    } else {
      bool memory = true;
      if (ctx_.net) {
        // The loop thread must not wait for a permit, since other transfers run on it. When the
        // limiter is exhausted the body goes to the file at once.
        auto limiter = ctx_.net->small_file_limiter();
        if (limiter->try_acquire()) mem_permit_ = Permit(limiter, 1);
        else memory = false;
      }
      credit_.set(0);
      if (memory) {
        memory_ = true;
        if (item_.size) body_.reserve(std::min<uint64_t>(*item_.size, 65536));
      } else if (!open_file()) {
        return false;
      }
    }
    written_total = resume_offset_;
    // A resumed transfer sees only the tail of the file, whose digest would not match the item's
    // SHA-1, so none is computed and the finishing step gets no digest.
    if (!resuming && item_.sha1) hasher.emplace();
    sniff_done_ = !binary_;
    return true;
  }

  bool on_data(const char* data, size_t n) override {
    std::string_view chunk(data, n);
    // HTML is looked for before this chunk is stored. The sample grows over chunks until it holds
    // 16 bytes: a first chunk of 10 bytes leaves the check open, a second of 100 is judged with it
    // as 110 and closes it. One large chunk contributes at most 512.
    if (!sniff_done_ && sniff_.size() < 512) {
      sniff_.append(chunk.substr(0, 512 - sniff_.size()));
      if (looks_like_html(sniff_)) {
        discard();
        remove_part = true;
        return fail(AttemptOutcome::next_source(kHtmlHijack, explain_integrity_failure(host_, kHtmlHijack)));
      }
      if (sniff_.size() >= 16) sniff_done_ = true;
    }
    if (hasher) hasher->update(chunk);
    if (memory_) {
      // With 1048000 bytes held, a chunk of 1000 would make 1049000, over the limit of 1048576, so
      // the buffer moves to the file.
      if (body_.size() + n <= kMemoryLimit) {
        body_.append(chunk);
        gauge_.add(n);
      } else {
        gauge_.release();
        memory_ = false;
        if (!open_file()) return false;
        std::string held = std::move(body_);
        body_.clear();
        // The held bytes must be written before the current chunk, or the file would be out of
        // order. The memory permit goes back only after both writes.
        if (auto ec = file_->write_all(held)) return fail(AttemptOutcome::retry(write_failure(ec)));
        if (auto ec = file_->write_all(chunk)) return fail(AttemptOutcome::retry(write_failure(ec)));
        mem_permit_.reset();
      }
    } else if (auto ec = file_->write_all(chunk)) {
      // `remove_part` is left false, so what reached the disk stays and the next attempt can
      // resume from the file's real length.
      return fail(AttemptOutcome::retry(write_failure(ec)));
    }
    written_total += n;
    credit_.add(n);
    batch_.network_bytes.fetch_add(n, std::memory_order_relaxed);
    batch_.mark();
    if (rec_) rec_->received_bytes.fetch_add(n, std::memory_order_relaxed);
    // Stops as soon as the known size is passed instead of reading on: with 990 of 1000 bytes
    // received, a chunk of 20 gives 1010 and ends the attempt. The surplus is already in the file,
    // hence the removal.
    if (item_.size && written_total > *item_.size) {
      discard();
      remove_part = true;
      return fail(AttemptOutcome::retry("收到的内容比预期大，可能不是正确的文件"));
    }
    return true;
  }

  // The sink's parts, for the attempt's end.
  bool memory() const { return memory_; }
  bool has_file() const { return file_ != nullptr; }
  PartWriter* file() { return file_.get(); }
  // Hands the body to the caller and gives back the gauge and the permit at once, so the buffer no
  // longer counts against the small-file limit while it is checked and written.
  std::string take_body() {
    gauge_.release();
    mem_permit_.reset();
    return std::move(body_);
  }
  bool sniff_done() const { return sniff_done_; }
  uint64_t resume_offset() const { return resume_offset_; }
  const std::string& body() const { return body_; }
  const std::optional<std::string>& host() const { return host_; }
  void release_memory() {
    gauge_.release();
    mem_permit_.reset();
  }
  // Can run again on a file that discard() has already closed, as the Stopped path calls it after
  // every verdict.
  void close_file() {
    if (file_) file_->close();
  }

  // Results decided on the loop thread.
  std::optional<AttemptOutcome> outcome;
  bool remove_part = false;
  bool resume_rejected = false;
  bool resuming = false;
  std::optional<uint64_t> expected_total;
  // Length of the file so far, not of this transfer: it starts at the resume offset.
  uint64_t written_total = 0;
  std::optional<fs::Sha1> hasher;

 private:
  bool fail(AttemptOutcome o) {
    outcome = std::move(o);
    return false;
  }
  bool open_file() {
    auto fd = create_part_file(io_, part_);
    if (!fd) return fail(AttemptOutcome::retry(temp_open_failure(fd.error())));
    file_ = std::make_unique<PartWriter>(io_, *fd);
    return true;
  }
  // Drops what was received (the gauge, the buffer, an open file).
  void discard() {
    gauge_.release();
    body_.clear();
    mem_permit_.reset();
    memory_ = false;
    if (file_) file_->close();
  }

  const DownloadContext& ctx_;
  const DownloadItem& item_;
  const std::string& url_;
  fsys::path part_;
  uint64_t resume_offset_;
  ProgressCredit& credit_;
  BatchProgress& batch_;
  DiskIo& io_;
  // Null without a network state. Must stay declared before `gauge_`, which is constructed from
  // it.
  telemetry::TelemetryRecorder* rec_;
  telemetry::BufferedBytes gauge_;
  std::optional<std::string> host_;
  bool binary_;
  bool memory_ = false;
  std::string body_;
  // Held while the body is buffered in memory; empty when the body goes to a file or there is no
  // network state.
  Permit mem_permit_;
  std::unique_ptr<PartWriter> file_;
  std::string sniff_;
  bool sniff_done_ = true;
};

// Keeps what was received as the `.part` (flushes a file; writes a memory body out).
asio::awaitable<void> close_part_writer(Runner& run, StreamSink& sink, const fsys::path& part) {
  if (sink.has_file()) {
    auto blocking_fn0 = [&sink] {
      (void)sink.file()->flush();
      sink.close_file();
      return 0;
    };
    co_await run.blocking(std::move(blocking_fn0));
  } else if (sink.memory()) {
    std::string body = sink.take_body();
    if (!body.empty()) {
      DiskIo& io = disk_of(run.hooks());
      auto blocking_fn1 = [&io, part, body = std::move(body)] {
        auto fd = io.open_write(part, false);
        if (!fd) return 0;
        std::string_view rest = body;
        while (!rest.empty()) {
          // One write may take fewer bytes than offered, so the loop goes on with the rest and
          // gives up on an error or on 0, which would otherwise repeat forever.
          auto n = io.write(*fd, rest.data(), rest.size());
          if (!n || *n == 0) break;
          rest.remove_prefix(*n);
        }
        io.close(*fd);
        return 0;
      };
      co_await run.blocking(std::move(blocking_fn1));
    }
  }
}

// What the blocking preparation found. `part_length` is empty when there is no `.part`, which
// differs from 0 for an empty one: an item of size 0 counts as fully fetched only in the second
// case.
struct Prepared {
  std::optional<std::error_code> mkdir_error;
  std::optional<uint64_t> part_length;
};

}  // namespace

// Gives a slow source more time after each fallback: 10 s at first, 15 s after one, 20 s from the
// second on.
std::chrono::milliseconds stall_timeout_for(uint64_t fallback_count) {
  return fallback_count == 0 ? 10000ms : fallback_count == 1 ? 15000ms : 20000ms;
}

// Decides whether a 206 body may be appended at `offset`. For offset 1000 and size 5000, "bytes
// 1000-4999/5000" passes, while a start of 0 or a total of 6000 fails. A range that stops early,
// such as 1000-2999/5000, passes too; the size check at the end of the body catches it.
bool content_range_continues(const std::optional<std::string>& value, uint64_t offset,
                             const std::optional<uint64_t>& size) {
  if (!value) return false;
  std::string_view v = *value;
  while (!v.empty() && v.front() == ' ') v.remove_prefix(1);
  if (v.substr(0, 6) != "bytes ") return false;
  v.remove_prefix(6);
  auto num = [](std::string_view s, uint64_t& out) {
    // Nineteen digits are at most 9999999999999999999, which fits in 64 bits, so the
    // multiplication below cannot overflow.
    if (s.empty() || s.size() > 19) return false;
    out = 0;
    for (char c : s) {
      if (c < '0' || c > '9') return false;
      out = out * 10 + static_cast<uint64_t>(c - '0');
    }
    return true;
  };
  auto dash = v.find('-'), slash = v.find('/');
  if (dash == std::string_view::npos || slash == std::string_view::npos || slash < dash) return false;
  uint64_t first = 0, last = 0;
  if (!num(v.substr(0, dash), first) || !num(v.substr(dash + 1, slash - dash - 1), last)) return false;
  if (first != offset || last < first) return false;
  std::string_view total_text = v.substr(slash + 1);
  while (!total_text.empty() && total_text.back() == ' ') total_text.remove_suffix(1);
  // An unknown total is accepted only when the item's size is unknown too, because a known size
  // could not be compared with it.
  if (total_text == "*") return !size;
  uint64_t total = 0;
  if (!num(total_text, total) || last >= total) return false;
  return !size || total == *size;
}

// Makes one attempt at one URL. The references must outlive the coroutine, and the sink lives in
// its frame, so the loop thread and the blocking steps can use it while the coroutine is
// suspended.
asio::awaitable<AttemptOutcome> stream_transfer(Runner& run, const DownloadContext& ctx, const std::string& url,
                                               const DownloadItem& item, ProgressCredit& credit,
                                               BatchProgress& batch, bool route_retry, uint64_t fallback_count) {
  EngineServices* net = ctx.net.get();
  const fsys::path part = part_path(item.path);

  // Preparation: the folder and what an earlier attempt left.
  auto blocking_fn2 = [target = item.path, part] {
    Prepared p;
    std::error_code ec;
    if (target.has_parent_path()) {
      ec = fs::beneath::make_folders(target.parent_path());
      if (ec) p.mkdir_error = ec;
    }
    struct stat st {};
    if (::stat(part.c_str(), &st) == 0) p.part_length = static_cast<uint64_t>(st.st_size);
    return p;
  };
  auto prep = co_await run.blocking(std::move(blocking_fn2));
  if (prep.mkdir_error)
    co_return AttemptOutcome::retry(disk_failure("无法创建目录：" + prep.mkdir_error->message(), *prep.mkdir_error));
  uint64_t resume_offset = prep.part_length.value_or(0);
  if (item.size && prep.part_length) {
    // The earlier attempt fetched everything but did not finish. Only the finishing step runs,
    // without a connection or a permit, and success reports 0 bytes transferred. There is no
    // digest to pass on because nothing was streamed.
    if (*prep.part_length == *item.size) {
      credit.set(*prep.part_length);
      const std::optional<std::string> no_digest;
      auto finished = co_await finish_streamed_file(run, no_digest, part, net, item);
      if (finished.kind == AttemptOutcome::Kind::Completed) co_return AttemptOutcome::completed(0);
      co_return finished;
    }
    // A `.part` longer than the file cannot be a prefix of it, so it is dropped and the download
    // starts at 0.
    if (*prep.part_length > *item.size) {
      co_await remove_temp_file(run, part);
      resume_offset = 0;
    }
  }
  // Checked before the permits are taken, so a paused job does not occupy a connection slot.
  if (ctx.job && ctx.job->is_paused()) co_return AttemptOutcome::paused();

  telemetry::ScopedCount in_flight;
  telemetry::ScopedCount stream_count;
  std::optional<TransferPermits> permits;
  if (net) {
    // `in_flight` also covers the wait for permits, whereas the stream count starts only once they
    // are held.
    in_flight = telemetry::ScopedCount(net->telemetry().in_flight);
    permits = co_await acquire_transfer_permits(run, *net, ctx.extra_permit);
    if (!permits) co_return AttemptOutcome::cancelled();
    stream_count = telemetry::ScopedCount(net->telemetry().active_h2_streams);
  }
  // Chosen once, so a second round reuses the same client and lane.
  const ClientChoice choice = choose_client(ctx, item.size, route_retry);
  DiskIo& io = disk_of(run.hooks());
  TransferLoops& loops = loops_of(ctx);

  // At most two requests: a resumed answer that does not continue the `.part` starts the file again.
  for (int round = 0; round < 2; ++round) {
    TransferRequest req;
    req.client = choice.client;
    req.request.url = url;
    if (resume_offset > 0) req.request.headers.push_back({"Range", "bytes=" + std::to_string(resume_offset) + "-"});
    req.request.scoped = ctx.host_header;
    req.lane = choice.lane;
    req.cancel = run.cancel();
    req.pause = ctx.job;
    req.stall_timeout = stall_timeout_for(fallback_count);
    // Only the part still to come: 5000 minus an offset of 1000 is 4000. The comparison also keeps
    // the unsigned subtraction from wrapping, and leaves the length unset for an item of size 0.
    if (item.size && *item.size > resume_offset) req.expected_length = *item.size - resume_offset;
    if (net) req.bucket = net->bucket();

    StreamSink sink(ctx, item, url, part, resume_offset, credit, batch, io);
    auto ex = co_await send_download_request(run, loops, req, sink);
    // The sink was never called, so no file was opened and an existing `.part` stays for a later
    // attempt.
    if (ex.refusal) co_return classify_send_error(RequestError{std::nullopt, *ex.refusal}, sink.host(), net);
    const auto& r = ex.result;
    using End = TransferResult::End;
    switch (r.end) {
      case End::Failed:
        // Without a head this is a connection problem and is classified as such. After a head, the
        // bytes received are kept so that the next attempt can resume.
        if (!r.head_received)
          co_return classify_send_error(RequestError{r.error, {}}, sink.host(), net);
        co_await close_part_writer(run, sink, part);
        co_return AttemptOutcome::retry("下载中断：" + (r.error ? r.error->display() : std::string()));
      case End::Stalled: {
        co_await close_part_writer(run, sink, part);
        AttemptFailure f{"接收数据长时间停滞，准备重连"};
        f.retry_after = 200ms;
        // The flag that makes choose_client pick the fresh-connection client, so a retry does not
        // land on the stalled connection.
        f.route_retry = true;
        f.count_fallback = true;
        co_return AttemptOutcome::retry(std::move(f));
      }
      // The body passed the cap for answers of unknown length. Its bytes are of no use for
      // resuming, so the file is closed first and then removed.
      case End::TooLong:
        sink.close_file();
        sink.release_memory();
        co_await remove_temp_file(run, part);
        co_return unknown_length_cap_outcome(req.unknown_length_cap);
      case End::Paused:
        co_await close_part_writer(run, sink, part);
        co_return AttemptOutcome::paused();
      case End::Cancelled:
        co_await close_part_writer(run, sink, part);
        co_return AttemptOutcome::cancelled();
      case End::Stopped:
        // With the offset back at 0 the second round sends no Range header, and on_head rejects a
        // resume only for an offset above 0, so this cannot repeat.
        if (sink.resume_rejected) {
          sink.close_file();
          co_await remove_temp_file(run, part);
          credit.set(0);
          resume_offset = 0;
          continue;
        }
        sink.close_file();
        sink.release_memory();
        if (sink.remove_part) co_await remove_temp_file(run, part);
        co_return sink.outcome ? *sink.outcome : AttemptOutcome::retry("下载中断");
      case End::Done:
        break;
    }

    // End of the body. The request is over: its connection permits go back now, so that a waiting
    // request can start while this file is checked and moved into place.
    permits.reset();
    std::optional<std::string> streamed = sink.hasher ? std::optional(sink.hasher->finish_hex()) : std::nullopt;
    if (sink.memory()) {
      std::string body = sink.take_body();
      // The sniff is still open only for a binary item with fewer than 16 bytes received. All
      // these checks work on the buffer before write_and_finish_body touches the disk, so a bad
      // body is never written.
      if (!sink.sniff_done() && looks_like_html(body))
        co_return AttemptOutcome::next_source(kHtmlHijack, explain_integrity_failure(sink.host(), kHtmlHijack));
      if (sink.expected_total && *sink.expected_total != body.size())
        co_return AttemptOutcome::retry(size_mismatch(*sink.expected_total, body.size()));
      if (item.sha1 && !(streamed && fs::same_digest(*streamed, *item.sha1)))
        co_return AttemptOutcome::retry(std::string(ft::kSha1MismatchPrefix) + "应为 " + *item.sha1 + "，实际 " + streamed.value_or(""));
      // The content check stands in for the digest when the item has no SHA-1.
      if (!item.sha1)
        if (auto reason = check_content_in_memory(body, item.path)) co_return AttemptOutcome::retry(*reason);
      const uint64_t length = body.size();
      auto finished = co_await write_and_finish_body(run, part, body, net, item);
      if (finished.kind != AttemptOutcome::Kind::Completed) co_return finished;
      co_return AttemptOutcome::completed(length);
    }
    if (!sink.has_file()) co_return AttemptOutcome::retry("下载中断");
    // Flushing reports late write errors, and the file must be closed before the finishing step
    // works on it.
    auto blocking_fn3 = [&sink] {
      auto ec = sink.file()->flush();
      sink.close_file();
      return ec;
    };
    auto flushed = co_await run.blocking(std::move(blocking_fn3));
    if (flushed) co_return AttemptOutcome::retry(write_failure(flushed));
    // The body ended cleanly but at the wrong length, for example 4200 bytes of 5000. The `.part`
    // is removed so that the retry does not build on it.
    if (sink.expected_total && *sink.expected_total != sink.written_total) {
      co_await remove_temp_file(run, part);
      co_return AttemptOutcome::retry(size_mismatch(*sink.expected_total, sink.written_total));
    }
    auto finished = co_await finish_streamed_file(run, streamed, part, net, item);
    if (finished.kind != AttemptOutcome::Kind::Completed) co_return finished;
    // Reports only what this transfer brought: 5000 written from offset 1000 gives 4000. If the
    // server ignored the range, the sink's offset is 0 and all 5000 count.
    co_return AttemptOutcome::completed(sink.written_total - sink.resume_offset());
  }
  co_return AttemptOutcome::retry(invalid_resume_failure());
}

}  // namespace launcher_core::net::download
