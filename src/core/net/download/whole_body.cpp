/*
 * Pulls one response body into a string and turns each way the transfer can end into either those
 * bytes or an AttemptOutcome that says what to try next. The transfer drives a BodySink: the head
 * decides whether the body is wanted, then each chunk is hashed if needed, stored and counted. A
 * sink that refuses keeps its verdict in `outcome` and stops the transfer, and the coroutine picks
 * the verdict up afterwards. A finished transfer still has to pass the HTML, size, and digest or
 * structure tests.
 */
#include "core/net/download/whole_body.h"

#include <algorithm>

#include "core/fs/sha1.h"
#include "core/net/download/failures.h"
#include "core/net/failure_texts.h"
#include "core/net/download/request.h"
#include "core/net/download/verify.h"
#include "core/net/explain.h"
#include "core/net/download/services.h"
#include "core/net/telemetry_recorder.h"

namespace launcher_core::net::download {

namespace ft = launcher_core::net::failure_texts;

namespace asio = boost::asio;
using namespace std::chrono_literals;

namespace {

const std::string kWholeBodyStructure(ft::kStructurePrefix);

// Holds references to the caller's objects, so it must not outlive the fetch_whole_body call that
// creates it. gauge_ is built from rec_, which works because rec_ is declared before it.
class BodySink : public TransferSink {
 public:
  BodySink(const DownloadContext& ctx, const DownloadItem& item, const std::string& url, uint64_t expected,
           BatchProgress& batch, std::atomic<uint64_t>& received)
      : ctx_(ctx), item_(item), url_(url), expected_(expected), batch_(batch), received_(received),
        rec_(ctx.net ? &ctx.net->telemetry() : nullptr), gauge_(rec_), host_(https_url_host(url)) {}

  bool on_head(const ResponseHead& head) override {
    if (ctx_.net) {
      if (auto resolver = ctx_.net->download_resolver()) {
        // Runs before the status is judged, so a 429 or 503 counts as an answer too. The requested
        // host is used only when head.url yields none.
        auto answered = https_url_host(head.url);
        if (!answered) answered = host_;
        if (answered) resolver->note_host_answered(*answered);
      }
    }
    const uint16_t s = head.status;
    const std::string text = status_text(s);
    // Has its own branch because the general refusal at the end would give up this source instead
    // of asking for a retry after the server's delay.
    if (s == 429) {
      AttemptFailure f{"服务器返回 " + text, explain_rate_limited(host_label_text(host_))};
      f.retry_after = std::chrono::seconds(retry_after_secs(head.header("retry-after")));
      f.http_status = s;
      if (ctx_.net)
        ctx_.net->telemetry().record_event(telemetry::TelemetryEventKind::RateLimitCooldown,
                                           host_label_text(host_) + " 触发 429 限流，等待退避", ctx_.net->clock());
      return fail(AttemptOutcome::retry(std::move(f)));
    }
    if (s >= 200 && s <= 299) {
      if (is_binary_kind(item_.path) && content_type_is_html(head.header("content-type")))
        return fail(AttemptOutcome::next_source(std::string(kWholeBodyStructure) + "下载源返回了 HTML 网页而非目标文件"));
      body.reserve(std::min<uint64_t>(expected_, 262144));
      // The final check dereferences hasher whenever the item has a SHA-1, so it must exist before
      // the first chunk arrives.
      if (item_.sha1) hasher.emplace();
      return true;
    }
    // These statuses may pass with time, so they ask for a retry; those left over, such as 404, go
    // to the next source.
    if ((s >= 500 && s <= 599) || s == 408 || s == 425) {
      AttemptFailure f{"服务器返回 " + text};
      f.http_status = s;
      return fail(AttemptOutcome::retry(std::move(f)));
    }
    if ((s == 401 || s == 403) && ctx_.host_header && host_ &&
        std::find(ctx_.host_header->hosts.begin(), ctx_.host_header->hosts.end(), *host_) != ctx_.host_header->hosts.end()) {
      std::string message = std::string(ft::kRefusalPrefix) + "（服务器返回 " + text + "）";
      return fail(AttemptOutcome::next_source(message, explain_source_refused(host_, message), s));
    }
    std::string message = "服务器返回 " + text;
    return fail(AttemptOutcome::next_source(message, refusal_diagnosis_for_status(s == 401 || s == 403, host_, message), s));
  }

  bool on_data(const char* data, size_t n) override {
    // Tested before anything is stored or counted, so body never grows past expected_: with 900 of
    // 1000 bytes held, a chunk of 200 is refused whole.
    if (body.size() + n > expected_) return fail(AttemptOutcome::retry("收到的内容比预期大，可能不是正确的文件"));
    if (hasher) hasher->update(data, n);
    body.append(data, n);
    gauge_.add(n);
    received_.fetch_add(n);
    batch_.network_bytes.fetch_add(n);
    batch_.mark();
    if (rec_) rec_->received_bytes.fetch_add(n);
    return true;
  }

  std::optional<AttemptOutcome> outcome;
  std::string body;
  std::optional<fs::Sha1> hasher;
  const std::optional<std::string>& host() const { return host_; }

 private:
  // Always returns false, so a callback can record its verdict and stop the transfer in one return
  // statement.
  bool fail(AttemptOutcome o) {
    outcome = std::move(o);
    return false;
  }
  const DownloadContext& ctx_;
  const DownloadItem& item_;
  const std::string& url_;
  uint64_t expected_;
  BatchProgress& batch_;
  std::atomic<uint64_t>& received_;
  telemetry::TelemetryRecorder* rec_;
  telemetry::BufferedBytes gauge_;
  std::optional<std::string> host_;
};

}  // namespace

asio::awaitable<std::variant<WholeBody, AttemptOutcome>> fetch_whole_body(
    Runner& run, const DownloadContext& ctx, ClientHandle client, size_t lane, const std::string& url,
    const DownloadItem& item, uint64_t expected_size, BatchProgress& batch, std::atomic<uint64_t>& received,
    const jobs::CancelToken* cancel) {
  using Out = std::variant<WholeBody, AttemptOutcome>;
  EngineServices* net = ctx.net.get();
  telemetry::ScopedCount stream_count;
  if (net) stream_count = telemetry::ScopedCount(net->telemetry().active_h2_streams);
  TransferRequest req;
  req.client = std::move(client);
  req.request.url = url;
  req.request.scoped = ctx.host_header;
  req.lane = lane;
  req.cancel = cancel ? *cancel : run.cancel();
  req.stall_timeout = 10000ms;
  if (expected_size > 0) req.expected_length = expected_size;
  if (net) req.bucket = net->bucket();
  BodySink sink(ctx, item, url, expected_size, batch, received);
  TransferLoops& loops = loops_of(ctx);
  auto ex = co_await send_download_request(run, loops, req, sink);
  if (ex.refusal) co_return Out(classify_send_error(RequestError{std::nullopt, *ex.refusal}, sink.host(), net));
  using End = TransferResult::End;
  switch (ex.result.end) {
    case End::Failed:
      // Without a head the failure belongs to the connection or the request and is classified with
      // the host; after a head it is only an interrupted download.
      if (!ex.result.head_received) co_return Out(classify_send_error(RequestError{ex.result.error, {}}, sink.host(), net));
      co_return Out(AttemptOutcome::retry("下载中断：" + (ex.result.error ? ex.result.error->display() : std::string())));
    case End::Stalled: {
      AttemptFailure f{"接收数据长时间停滞，准备重连"};
      f.retry_after = 200ms;
      f.route_retry = true;
      f.count_fallback = true;
      co_return Out(AttemptOutcome::retry(std::move(f)));
    }
    case End::TooLong:
      co_return Out(unknown_length_cap_outcome(req.unknown_length_cap));
    // A partial body is not kept here, so a pause ends like a cancel.
    case End::Paused:
    case End::Cancelled:
      co_return Out(AttemptOutcome::cancelled());
    case End::Stopped:
      co_return Out(sink.outcome ? *sink.outcome : AttemptOutcome::retry("下载中断"));
    case End::Done:
      break;
  }
  // Catches a page whose header did not give it away. It precedes the size and digest tests
  // because those would answer with a retry, not the next source.
  if (is_binary_kind(item.path) && looks_like_html(sink.body))
    co_return Out(AttemptOutcome::next_source(std::string(kWholeBodyStructure) + "下载源返回了 HTML 劫持页面"));
  // on_data has already refused any excess, so this finds short bodies, such as 600 bytes of 1000.
  if (sink.body.size() != expected_size)
    co_return Out(AttemptOutcome::retry(std::string(ft::kSizeMismatchPrefix) + "应为 " + std::to_string(expected_size) + " 字节，实际 " +
                                        std::to_string(sink.body.size()) + " 字节"));
  if (item.sha1) {
    std::string actual = sink.hasher->finish_hex();
    if (!fs::same_digest(actual, *item.sha1))
      co_return Out(AttemptOutcome::retry(std::string(ft::kSha1MismatchPrefix) + "应为 " + *item.sha1 + "，实际 " + actual));
  } else if (auto reason = check_content_in_memory(sink.body, item.path)) {
    co_return Out(AttemptOutcome::retry(*reason));
  }
  co_return Out(WholeBody{std::move(sink.body)});
}

}  // namespace launcher_core::net::download
