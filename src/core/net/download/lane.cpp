#include "core/net/download/lane.h"

#include <sys/stat.h>

#include <filesystem>
#include <variant>

#include "core/fs/beneath.h"
#include "core/net/download/failures.h"
#include "core/net/download/finish.h"
#include "core/net/download/part_file.h"
#include "core/net/download/request.h"
#include "core/net/download/whole_body.h"
#include "core/net/download/services.h"
#include "core/net/telemetry_recorder.h"

namespace launcher_core::net::download {

namespace asio = boost::asio;
using namespace std::chrono_literals;
using Steady = std::chrono::steady_clock;

namespace {


// One request of the lane, run as a coroutine of its own so that the other can outlive it.
struct Racer {
  jobs::CancelToken token;
  std::atomic<uint64_t> received{0};
  std::optional<std::variant<WholeBody, AttemptOutcome>> result;
  bool running = false;
  std::optional<TransferPermits> permits;
  uint64_t parent_callback = 0;
};

asio::awaitable<void> race(Runner& run, const LaneCall& call, Racer& r, ClientHandle client, size_t lane) {
  auto out = co_await fetch_whole_body(run, *call.ctx, client, lane, *call.url, *call.item, *call.item->size, *call.batch,
                                       r.received, &r.token);
  r.result = std::move(out);
}

void start_racer(Runner& run, const LaneCall& call, Racer& r, ClientHandle client, size_t lane, asio::steady_timer& wake) {
  r.running = true;
  r.parent_callback = run.cancel().on_cancel([t = r.token] { t.cancel(); });
  asio::co_spawn(run.io(), race(run, call, r, std::move(client), lane), [&run, &r, &wake](std::exception_ptr e) {
    if (e && !r.result) r.result = AttemptOutcome::retry("下载中断");
    r.running = false;
    run.cancel().remove_callback(r.parent_callback);
    r.permits.reset();
    wake.cancel();
  });
}

bool succeeded(const Racer& r) { return r.result && std::holds_alternative<WholeBody>(*r.result); }
const AttemptOutcome& failure_of(const Racer& r) { return std::get<AttemptOutcome>(*r.result); }

bool host_blocked(EngineServices& net, const std::string& url) {
  auto resolver = net.download_resolver();
  auto host = https_url_host(url);
  return resolver && host && resolver->is_sni_blocked(*host);
}

}  // namespace

size_t lane_permits_for(uint64_t size) { return size > 1048576 ? 2 : 1; }

bool batch_in_tail(uint64_t done, uint64_t total) { return total > done && done >= 2 && total >= 4 && total - done < 5; }

asio::awaitable<std::optional<AttemptOutcome>> run_small_file_lane(Runner& run, const LaneCall& call) {
  const DownloadItem& item = *call.item;
  if (!call.ctx->net || !item.size || *item.size < 1 || *item.size > kLaneFileLimit) co_return std::nullopt;
  EngineServices& net = *call.ctx->net;
  const std::filesystem::path part = part_path(item.path);
  struct stat st {};
  if (::stat(part.c_str(), &st) == 0) co_return std::nullopt;  // the stream path resumes it
  const size_t n = lane_permits_for(*item.size);
  auto limiter = net.small_file_limiter();
  if (!limiter->try_acquire(n)) co_return std::nullopt;
  Permit lane_permits(limiter, n);

  // From here on the lane answers the attempt.
  if (item.path.has_parent_path()) {
    const std::error_code ec = fs::beneath::make_folders(item.path.parent_path());
    if (ec) co_return AttemptOutcome::retry(disk_failure("无法创建目录：" + ec.message(), ec));
  }
  if (call.ctx->job && call.ctx->job->is_paused()) co_return AttemptOutcome::paused();
  if (run.cancelled()) co_return AttemptOutcome::cancelled();
  telemetry::ScopedCount in_flight(net.telemetry().in_flight);
  auto permits = co_await acquire_transfer_permits(run, net, call.ctx->extra_permit);
  if (!permits) co_return AttemptOutcome::cancelled();
  const ClientPool pool = net.client_pool_handles();
  const size_t slot = net.next_lane();

  asio::steady_timer wake(run.io());
  Racer primary, hedge;
  primary.permits = std::move(permits);
  start_racer(run, call, primary, pool.lanes[slot], slot, wake);
  const Clock& clock = net.clock();
  std::optional<Steady::time_point> hedge_at = clock.now_steady() + call.hedge_deadline;
  const uint64_t cancel_id = run.on_cancel([&wake] { wake.cancel(); });

  std::optional<AttemptOutcome> answer;
  Racer* winner = nullptr;
  for (;;) {
    if (run.cancelled()) {
      answer = AttemptOutcome::cancelled();
      break;
    }
    if (call.ctx->job && call.ctx->job->is_paused()) {
      answer = AttemptOutcome::paused();
      break;
    }
    // A success wins; a failure waits while the other request still runs (then the primary's
    // failure is the answer); a cancellation reported by a request ends the lane at once.
    for (Racer* r : {&primary, &hedge})
      if (!winner && succeeded(*r)) winner = r;
    if (!winner) {
      for (Racer* r : {&primary, &hedge}) {
        if (!r->result) continue;
        const AttemptOutcome& f = failure_of(*r);
        const Racer& other = r == &primary ? hedge : primary;
        if (f.kind == AttemptOutcome::Kind::Cancelled) {
          answer = f;
          break;
        }
        if (other.running && !other.result) continue;
        answer = failure_of(primary);
        break;
      }
    }
    if (winner || answer) break;
    // The hedge decision, while only the primary runs.
    if (hedge_at && !hedge.running && !hedge.result && clock.now_steady() >= *hedge_at) {
      const bool refused = net.metered() || net.settings_copy().speed_limit_kib_per_sec != 0 || host_blocked(net, *call.url) ||
                           primary.received.load() >= 3 * *item.size / 4;
      if (refused) {
        hedge_at.reset();
      } else if (!batch_in_tail(call.batch->done_files.load(), call.stats->items)) {
        hedge_at = clock.now_steady() + 200ms;
      } else {
        hedge_at.reset();
        auto extra = try_acquire_transfer_permits(net, call.ctx->extra_permit);
        uint32_t taken = call.stats->hedges_started.load();
        bool got = false;
        while (extra && taken <= 3 && !(got = call.stats->hedges_started.compare_exchange_weak(taken, taken + 1))) {
        }
        if (extra && got) {
          net.telemetry().hedges_started.fetch_add(1);
          hedge.permits = std::move(extra);
          start_racer(run, call, hedge, pool.http1_fresh, slot, wake);
        }
      }
    }
    // Sleep until something happens; the pause and the clock of the deadline are looked at often.
    wake.expires_after(hedge_at || call.ctx->job ? 20ms : 1h);
    boost::system::error_code ec;
    co_await wake.async_wait(asio::redirect_error(asio::use_awaitable, ec));
  }
  run.forget(cancel_id);
  // Abort what still runs and wait for it (the racers live in this frame).
  if (winner != &primary) primary.token.cancel();
  if (winner != &hedge) hedge.token.cancel();
  while (primary.running || hedge.running) {
    wake.expires_after(20ms);
    boost::system::error_code ec;
    co_await wake.async_wait(asio::redirect_error(asio::use_awaitable, ec));
  }
  if (!winner) co_return answer;
  if (winner == &hedge) {
    net.telemetry().hedges_won.fetch_add(1);
    net.telemetry().record_event(telemetry::TelemetryEventKind::WatchdogRecovery, "批尾小文件对冲命中，已绕过慢连接", clock);
  }
  std::string body = std::move(std::get<WholeBody>(*winner->result).bytes);
  const uint64_t length = body.size();
  auto finished = co_await write_and_finish_body(run, part, body, &net, item);
  if (finished.kind != AttemptOutcome::Kind::Completed) co_return finished;
  call.credit->set(length);
  co_return AttemptOutcome::completed(length);
}

}  // namespace launcher_core::net::download
