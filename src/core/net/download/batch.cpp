#include "core/net/download/batch.h"

#include <algorithm>
#include <condition_variable>
#include <mutex>
#include <memory>
#include <thread>
#include <system_error>

#include "base/asio.h"
#include "base/log.h"
#include "base/dropped_work.h"
#include "core/barrier.h"
#include "core/fs/stage.h"
#include "base/thread_start.h"
#include "core/net/download/executor.h"
#include "core/net/download/hooks.h"
#include "core/net/download/runner.h"
#include "core/net/download/services.h"
#include "core/net/telemetry_recorder.h"

namespace launcher_core::net::download {

namespace asio = boost::asio;
using namespace std::chrono_literals;

std::vector<size_t> sort_downloads_by_size(const std::vector<DownloadItem>& items) {
  std::vector<size_t> order(items.size());
  for (size_t i = 0; i < order.size(); ++i) order[i] = i;
  std::stable_sort(order.begin(), order.end(), [&](size_t a, size_t b) {
    return items[a].size.value_or(0) > items[b].size.value_or(0);
  });
  return order;
}

size_t batch_concurrency(const DownloadContext& ctx) {
  size_t wanted = std::max<uint32_t>(ctx.concurrency, 1);
  if (!ctx.net) return wanted;
  const auto settings = ctx.net->settings_copy();
  if (settings.concurrency_mode == config::ConcurrencyMode::Manual) return wanted;
  return std::max<size_t>(wanted, ctx.net->max_connections());
}

namespace {

constexpr std::string_view kBatchLog = "launcher_core::net::download";

// The outcome of a file whose work threw: failed, with what it threw as the reason.
FileOutcome thrown_file_outcome(const DownloadItem& item, std::exception_ptr error) {
  const auto fault = barrier::record_step_fault(log::Level::Warn, kBatchLog, "下载任务异常结束", error);
  FileFailure failure;
  failure.path = fs::named_path(item.path);
  failure.reason = "下载任务异常结束：" + fault.what;
  failure.item = item;
  return FileOutcome{FileOutcome::Kind::Failed, std::move(failure)};
}

// The present stage of every item (blocking; the caller waits): which targets are in place, each
// counted as done as soon as it is found.
// The runs go to threads of their own, not to the shared blocking pool: a batch that hashes a large
// installed tree must not hold up another batch's short stages (a pack's downloads beside its game's
// check) for the whole pass. A test's blocking hook, when set, takes them instead. A share that gets
// no thread runs here, on the caller's; one that its pool drops checks nothing; an item whose check
// fails itself is not in place: the executor downloads every item not found here.
std::vector<char> targets_in_place(const std::vector<DownloadItem>& items, const EngineHooks& hooks,
                                   const jobs::CancelToken& cancel, EngineServices* net, BatchProgress& batch,
                                   const std::function<void()>& report) {
  std::vector<char> out(items.size(), 0);
  if (items.empty()) return out;
  // A share of the items for each thread, taken in turn so that large files spread out.
  const size_t shares = std::min<size_t>(items.size(), std::clamp<unsigned>(std::thread::hardware_concurrency(), 2, 8));
  std::mutex mutex;  // guards: left
  std::condition_variable all_done;
  size_t left = shares;
  auto share_done = [&] {
    std::lock_guard lock(mutex);
    if (--left == 0) all_done.notify_all();
  };
  auto check_share = [&](size_t share) {
    for (size_t i = share; i < items.size() && !cancel.is_cancelled(); i += shares) {
      auto check = [&] { return target_present(items[i], cancel); };
      if (!barrier::step(kPresentCheckPlace, log::Level::Warn, kBatchLog, kPresentCheckFailed, check).value_or(false))
        continue;
      out[i] = 1;
      (void)commit_in_place(batch, net, items[i]);
    }
  };
  std::vector<std::thread> threads;
  std::vector<std::function<void()>> unstarted;
  for (size_t share = 0; share < shares; ++share) {
    // Exactly one of the two counts the share down: its run, or the notice that it will not run.
    auto work = with_drop_notice([&, share] { check_share(share); share_done(); }, share_done);
    if (hooks.blocking) {
      hooks.blocking(std::move(work));
      continue;
    }
    auto started = start_thread("present-check", std::move(work));
    if (started) threads.push_back(std::move(started).value());
    else unstarted.push_back(std::move(started.error().work));
  }
  // No thread to be had: those shares run on this thread, which waits for them anyway.
  for (auto& work : unstarted) work();
  unstarted.clear();
  // Progress every 100 ms while large files are hashed.
  std::unique_lock lock(mutex);
  while (!all_done.wait_for(lock, 100ms, [&] { return left == 0; })) {
    lock.unlock();
    if (batch.dirty.exchange(false)) report();
    lock.lock();
  }
  lock.unlock();
  for (auto& t : threads) t.join();
  return out;
}

}  // namespace

Result<BatchOutcome, DownloadFailure> download_all(const std::vector<DownloadItem>& items, const DownloadContext& ctx,
                                                   const jobs::CancelToken& cancel, const ProgressCallback& progress) {
  auto batch = std::make_shared<BatchProgress>();
  uint64_t expected = 0;
  for (const auto& it : items) expected += it.size.value_or(0);
  batch->total_files = items.size();
  batch->expected_bytes = expected;
  SmallFileStats stats;
  stats.items = items.size();

  if (ctx.net) {
    auto& rec = ctx.net->telemetry();
    rec.set_active_diagnosis(std::nullopt);
    if (!rec.transfers_active()) {
      rec.reused_bytes = 0;
      rec.reused_files = 0;
    }
  }
  auto report = [&] {
    if (progress) progress(snapshot_of(*batch));
  };
  if (!items.empty()) report();

  asio::io_context io(1);
  const EngineHooks& hooks = hooks_of(ctx);
  Runner run(io, cancel, hooks);
  std::vector<FileOutcome> outcomes;
  outcomes.reserve(items.size());
  // The targets already in place are found first, in a few runs on the blocking pool, and counted;
  // only the others go through the per-file stages (which then skip the present stage).
  std::vector<size_t> order;
  {
    const std::vector<char> in_place = targets_in_place(items, hooks, cancel, ctx.net.get(), *batch, report);
    if (cancel.is_cancelled()) return err(DownloadFailure{DownloadFailure::Kind::Cancelled, {}});
    for (size_t k : sort_downloads_by_size(items)) {
      if (in_place[k]) outcomes.push_back(FileOutcome{FileOutcome::Kind::Skipped, std::nullopt});
      else order.push_back(k);
    }
  }
  const size_t limit = batch_concurrency(ctx);
  size_t next = 0, running = 0;
  bool finished = order.empty();
  asio::steady_timer reporter_timer(io);

  std::function<void()> fill;
  fill = [&] {
    while (running < limit && next < order.size()) {
      const DownloadItem& item = items[order[next++]];
      ++running;
      asio::co_spawn(io, download_one(run, ctx, item, *batch, stats, true),
                     [&, at = &item](std::exception_ptr e, FileOutcome outcome) {
                       --running;
                       // A file's work that threw fails that file (a cancel is told by the token below).
                       if (e) outcome = thrown_file_outcome(*at, std::move(e));
                       outcomes.push_back(std::move(outcome));
                       if (running == 0 && next >= order.size()) {
                         finished = true;
                         reporter_timer.cancel();
                       } else {
                         fill();
                       }
                     });
    }
  };

  // The progress reporter: a 100 ms tick (the first at once); missed ticks are skipped.
  // (A named closure: the coroutine reads its captures from it while it runs.)
  auto reporter = [&]() -> asio::awaitable<void> {
        const uint64_t cancel_id = run.on_cancel([&] { reporter_timer.cancel(); });
        while (!finished && !run.cancelled()) {
          if (batch->dirty.exchange(false)) report();
          reporter_timer.expires_after(100ms);
          boost::system::error_code ec;
          co_await reporter_timer.async_wait(asio::redirect_error(asio::use_awaitable, ec));
        }
        run.forget(cancel_id);
  };
  asio::co_spawn(io, reporter(), asio::detached);
  fill();
  io.run();

  report();
  if (cancel.is_cancelled()) return err(DownloadFailure{DownloadFailure::Kind::Cancelled, {}});
  BatchOutcome out;
  std::vector<FileFailure> failures;
  for (auto& o : outcomes) {
    switch (o.kind) {
      case FileOutcome::Kind::Downloaded: ++out.downloaded; break;
      case FileOutcome::Kind::Skipped: ++out.skipped; break;
      case FileOutcome::Kind::Failed: failures.push_back(std::move(*o.failure)); break;
      case FileOutcome::Kind::Cancelled: return err(DownloadFailure{DownloadFailure::Kind::Cancelled, {}});
    }
  }
  if (!failures.empty()) return err(DownloadFailure{DownloadFailure::Kind::Failed, std::move(failures)});
  out.downloaded_bytes = batch->completed_transfer_bytes.load();
  out.reused_bytes = batch->reused_bytes.load();
  out.reused_files = batch->reused_files.load();
  return out;
}

}  // namespace launcher_core::net::download
