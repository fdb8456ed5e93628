#include "core/net/download/executor.h"

#include <sys/stat.h>

#include <algorithm>
#include <cmath>

#include "base/log.h"
#include "core/fs/json_read.h"
#include "core/fs/stage.h"
#include "core/net/ascii.h"
#include "core/net/download/part_file.h"
#include "core/net/download/request.h"
#include "core/net/download/stream.h"
#include "core/net/download/verify.h"
#include "core/net/download/services.h"
#include "core/net/telemetry_recorder.h"
#include "core/net/throttle.h"

namespace launcher_core::net::download {

namespace asio = boost::asio;
using namespace std::chrono_literals;
using Steady = std::chrono::steady_clock;

namespace {

constexpr const char* kLog = "launcher_core::net::download";
// The least streamed file that is offered to the edge optimiser.
constexpr uint64_t kEdgeSampleBytes = 524288;
constexpr double kEdgeSampleMs = 1500.0;
// The pause before addresses left for a failed connection are tried again.
constexpr auto kRevisitWait = std::chrono::milliseconds(500);

// The lower-case host of an http:// address.
std::optional<std::string> http_url_host(std::string_view url) {
  if (url.size() < 7 || !ascii_iequals(url.substr(0, 7), "http://")) return std::nullopt;
  std::string_view rest = url.substr(7);
  std::string_view authority = rest.substr(0, rest.find_first_of("/?#"));
  if (authority.find('@') != std::string_view::npos) return std::nullopt;
  std::string_view host = authority.substr(0, authority.find(':'));
  if (host.empty()) return std::nullopt;
  return ascii_lower(host);
}

bool exists_not_dir(const std::filesystem::path& p) {
  struct stat st {};
  return ::stat(p.c_str(), &st) == 0 && !S_ISDIR(st.st_mode);
}

}  // namespace

bool is_known_download_host(std::string_view host) {
  static const char* const kHosts[] = {
      "piston-data.mojang.com", "piston-meta.mojang.com", "launchermeta.mojang.com", "launcher.mojang.com",
      "libraries.minecraft.net", "resources.download.minecraft.net", "maven.minecraftforge.net",
      "files.minecraftforge.net", "maven.neoforged.net", "maven.fabricmc.net", "meta.fabricmc.net",
      "maven.quiltmc.org", "meta.quiltmc.org", "maven.legacyfabric.net", "meta.legacyfabric.net",
      "cdn.modrinth.com", "edge.forgecdn.net", "mediafilez.forgecdn.net", "api.curseforge.com"};
  for (const char* h : kHosts)
    if (ascii_iequals(host, h)) return true;
  return false;
}

std::vector<std::string> secure_candidates(const DownloadItem& item, const std::vector<std::string>& urls) {
  if (item.sha1 || !is_binary_kind(item.path)) return urls;
  std::vector<std::string> out;
  for (const auto& u : urls) {
    auto host = http_url_host(u);
    if (!host) {
      out.push_back(u);
    } else if (is_known_download_host(*host)) {
      std::string upgraded = "https://" + u.substr(7);
      if (std::find(out.begin(), out.end(), upgraded) == out.end()) out.push_back(std::move(upgraded));
    }
  }
  return out;
}

std::chrono::milliseconds hedge_deadline_for(SmallFileStats& stats) {
  double d = 1500.0;
  {
    std::lock_guard lock(stats.mutex);
    if (stats.has_sample) d = 2.5 * stats.ewma_ms;
  }
  d = std::clamp(d, 800.0, 3000.0);
  return std::chrono::milliseconds(static_cast<int64_t>(std::llround(d)));
}

// ---------------------------------------------------------------------------------------------
// The stages of one file. download_one runs them in order: present, reuse, plan, then per address
// transfer (the segmented path, else the lane or the stream); each transfer path verifies its
// bytes and moves them into place under the target's finishing lock (finish.h) before it reports
// completion; commit counts the outcome. Plain functions run on the batch thread (or, where
// noted, on the blocking pool); only the two transfer paths are coroutines.

namespace {

FileOutcome cancelled_outcome() { return FileOutcome{FileOutcome::Kind::Cancelled, std::nullopt}; }


// Reuse is worth asking for: services present, a SHA-1 to match, and the settings allow it.
bool reuse_allowed(EngineServices* net, const DownloadItem& item) {
  return net && item.sha1 && net->settings_copy().local_reuse_enabled;
}

// Commit of a target found in place (`reused`: the bytes placed from a local copy).
FileOutcome commit_skipped(BatchProgress& batch, EngineServices* net, const DownloadItem& item,
                           std::optional<uint64_t> reused) {
  batch.done_files.fetch_add(1);
  if (reused) {
    const uint64_t n = *reused;
    batch.done_bytes.fetch_add(n);
    batch.reused_bytes.fetch_add(n);
    batch.reused_files.fetch_add(1);
    if (n > 0) net->telemetry().reused_bytes.fetch_add(n);
    net->telemetry().reused_files.fetch_add(1);
  } else if (item.size) {
    batch.done_bytes.fetch_add(*item.size);
  }
  batch.mark();
  return FileOutcome{FileOutcome::Kind::Skipped, std::nullopt};
}

// Plan: the addresses in the order they are tried. Hosts the resolver avoids go last (stable), and
// one still avoided when its turn comes is deferred behind the rest while a better one is left.
struct SourcePlan {
  std::shared_ptr<DownloadResolver> resolver;
  std::vector<std::string> candidates;
  std::vector<std::string> deferred;
  size_t index = 0;

  bool avoided(const std::string& url) const {
    if (!resolver) return false;
    auto host = https_url_host(url);
    return host && resolver->host_avoided(*host);
  }
  bool sni_blocked(const std::string& url) const {
    if (!resolver) return false;
    auto host = https_url_host(url);
    return host && resolver->is_sni_blocked(*host);
  }

  // The next address to try, or none when all were tried.
  const std::string* next() {
    while (index < candidates.size()) {
      const std::string& current = candidates[index];
      if (resolver && avoided(current)) {
        bool better = false;
        for (size_t k = index + 1; k < candidates.size() && !better; ++k) better = !avoided(candidates[k]);
        if (better) {
          deferred.push_back(current);
          ++index;
          continue;
        }
      }
      return &current;
    }
    return nullptr;
  }
  // Another address remains after the current one.
  bool has_next() const { return index + 1 < candidates.size() || !deferred.empty(); }
  // Moves past the current address; the deferred ones follow once the list is used up.
  void advance() {
    ++index;
    if (index >= candidates.size() && !deferred.empty()) {
      candidates.insert(candidates.end(), deferred.begin(), deferred.end());
      deferred.clear();
    }
  }
};

SourcePlan plan_sources(EngineServices* net, const DownloadItem& item) {
  SourcePlan plan;
  plan.resolver = net ? net->download_resolver() : nullptr;
  plan.candidates = plan.resolver ? plan.resolver->collect_edge_candidates(item.urls)
                                  : DownloadResolver::distinct_urls(item.urls);
  plan.candidates = secure_candidates(item, plan.candidates);
  if (plan.resolver && plan.candidates.size() >= 2)
    std::stable_sort(plan.candidates.begin(), plan.candidates.end(),
                     [&](const std::string& a, const std::string& b) { return !plan.avoided(a) && plan.avoided(b); });
  return plan;
}

// What the attempts on all addresses of one file have learnt so far.
struct FileAttempts {
  std::string last_reason = "没有可用的下载地址";
  std::optional<FailureDiagnosis> last_diagnosis;
  std::optional<uint16_t> last_status;
  std::error_code last_disk_error;
  uint32_t total = 0;
  uint64_t fallback_count = 0;

  void note_reason(std::string reason) { last_reason = std::move(reason); }
  void remember(const AttemptOutcome& o) {
    note_reason(o.failure.message);
    if (o.failure.diagnosis) last_diagnosis = o.failure.diagnosis;
    if (o.failure.http_status) last_status = o.failure.http_status;
    if (o.failure.disk_error) last_disk_error = o.failure.disk_error;
  }
};

// How one address ended.
struct AddressResult {
  enum class Kind { Done, NextAddress, Stream, Cancelled };
  Kind kind = Kind::NextAddress;
  uint64_t bytes = 0;  // Done: the bytes transferred
  // NextAddress: left at once for a failed connection while another address remained, so the
  // address had not had its own attempts.
  bool left_early = false;
};

// The segmented path fits: a large file of known size, segmenting on, not on a rotating disk,
// the disk keeping up, the host not blocked by its name, and no speed limit below 2 MiB/s.
bool segmented_fits(EngineServices& net, const DownloadItem& item, const SourcePlan& plan, const std::string& url) {
  if (!item.size || *item.size < 4194304) return false;
  const auto s = net.settings_copy();
  const uint32_t limit = effective_speed_limit_kib(s, net.metered());
  return s.segment_mode != config::SegmentMode::Off && net.disk_kind_of(item.path) != DiskMediaKind::Hdd &&
         net.disk_write_ewma_ms() < 50.0 && !plan.sni_blocked(url) && (limit == 0 || limit >= 2048);
}

// The small-file lane fits the first plain attempt of a small file once the batch has seen a few
// files and few hedges were started, on an unmetered, unlimited route.
bool lane_fits(EngineServices& net, const DownloadItem& item, const SmallFileStats& stats, const SourcePlan& plan,
               const std::string& url) {
  return !net.metered() && net.settings_copy().speed_limit_kib_per_sec == 0 && !plan.sni_blocked(url) && item.size &&
         *item.size >= 1 && *item.size <= kLaneFileLimit && stats.items >= 4 && stats.hedges_started.load() <= 3;
}

// Transfer, segmented path: at most two attempts on the address (a pause does not count). Stream:
// the path declined (the stream path takes the address); NextAddress: give the address up.
asio::awaitable<AddressResult> transfer_segmented(Runner& run, const DownloadContext& ctx, const std::string& current,
                                                  const DownloadItem& item, ProgressCredit& credit, BatchProgress& batch,
                                                  bool has_next, FileAttempts& attempts) {
  using R = AddressResult::Kind;
  const EngineHooks& hooks = run.hooks();
  uint32_t seg_attempts = 0;
  while (seg_attempts < 2) {
    ++attempts.total;
    auto o = co_await hooks.segmented(run, SegmentedCall{&ctx, &current, &item, &credit, &batch});
    if (o.kind == SegmentedOutcome::Kind::Completed) co_return AddressResult{R::Done, o.bytes};
    if (o.kind == SegmentedOutcome::Kind::Paused) {
      bool go_on = true;
      if (ctx.job) go_on = co_await run.pause_checkpoint(ctx.job);
      if (!go_on) {
        credit.take_back();
        co_return AddressResult{R::Cancelled};
      }
      continue;
    }
    credit.take_back();
    if (o.kind == SegmentedOutcome::Kind::Cancelled) co_return AddressResult{R::Cancelled};
    attempts.note_reason(o.message);
    if (o.kind == SegmentedOutcome::Kind::NextSource) co_return AddressResult{R::NextAddress};
    ++seg_attempts;
    if (o.connection_failure && has_next) co_return AddressResult{R::NextAddress, 0, true};
    if (seg_attempts < 2) {
      const bool slept = co_await run.sleep(o.delay.value_or(500ms));
      if (!slept) co_return AddressResult{R::Cancelled};
    }
  }
  co_return AddressResult{has_next ? R::NextAddress : R::Stream};
}

// Address feedback after a streamed file: a large and long enough transfer tells the edge
// optimiser the rate its host served.
void offer_edge_feedback(EngineServices& net, const std::string& url, uint64_t bytes, double ms) {
  if (bytes < kEdgeSampleBytes || !std::isfinite(ms) || ms < kEdgeSampleMs) return;
  auto host = https_url_host(url);
  if (!host) return;
  net.offer_edge_sample(*host, url, static_cast<double>(bytes) / (ms / 1000.0));
}

// Transfer, stream path: the lane on the first plain attempt when it fits, else one stream; at
// most two failed attempts on the address, with the failure's wait (500 ms by default) between.
asio::awaitable<AddressResult> transfer_stream(Runner& run, const DownloadContext& ctx, const std::string& current,
                                               const DownloadItem& item, ProgressCredit& credit, BatchProgress& batch,
                                               SmallFileStats& stats, const SourcePlan& plan, bool has_next,
                                               FileAttempts& attempts) {
  using R = AddressResult::Kind;
  const EngineHooks& hooks = run.hooks();
  EngineServices* net = ctx.net.get();
  uint32_t url_attempts = 0;
  bool route_retry = false;
  for (;;) {
    ++attempts.total;
    const auto started = Steady::now();
    std::optional<AttemptOutcome> lane;
    if (url_attempts == 0 && !route_retry && hooks.small_file_lane && net && lane_fits(*net, item, stats, plan, current)) {
      lane = co_await hooks.small_file_lane(
          run, LaneCall{&ctx, &current, &item, &credit, &batch, &stats, hedge_deadline_for(stats)});
    }
    AttemptOutcome o;
    if (lane) o = std::move(*lane);
    else o = co_await stream_transfer(run, ctx, current, item, credit, batch, route_retry, attempts.fallback_count);
    if (o.kind == AttemptOutcome::Kind::Completed) {
      const double d = std::chrono::duration<double, std::milli>(Steady::now() - started).count();
      if (item.size && *item.size <= kLaneFileLimit && std::isfinite(d) && d > 0) stats.add_sample(std::clamp(d, 10.0, 10000.0));
      if (net) offer_edge_feedback(*net, current, o.bytes, d);
      log::debug(kLog, "下载完成", {{"path", fs::display_path(item.path)}, {"url", current}});
      co_return AddressResult{R::Done, o.bytes};
    }
    if (o.kind == AttemptOutcome::Kind::Cancelled) {
      credit.take_back();
      co_return AddressResult{R::Cancelled};
    }
    if (o.kind == AttemptOutcome::Kind::Paused) {
      bool go_on = true;
      if (ctx.job) go_on = co_await run.pause_checkpoint(ctx.job);
      if (!go_on) {
        credit.take_back();
        co_return AddressResult{R::Cancelled};
      }
      if (url_attempts < 2) continue;
      co_return AddressResult{R::NextAddress};
    }
    credit.take_back();
    attempts.remember(o);
    if (o.kind == AttemptOutcome::Kind::NextSource) {
      log::debug(kLog, "换下一个下载地址", {{"url", current}, {"reason", o.failure.message}});
      co_return AddressResult{R::NextAddress};
    }
    log::debug(kLog, "下载失败，准备重试",
               {{"url", current}, {"attempt", std::to_string(url_attempts)}, {"reason", o.failure.message}});
    route_retry = o.failure.route_retry;
    if (o.failure.count_fallback && attempts.fallback_count != UINT64_MAX) ++attempts.fallback_count;
    if (o.failure.skip_source && has_next) co_return AddressResult{R::NextAddress, 0, true};
    ++url_attempts;
    if (url_attempts >= 2) co_return AddressResult{R::NextAddress};
    const auto wait = o.failure.retry_after.value_or(500ms);
    const bool slept = co_await run.sleep(wait);
    if (!slept) co_return AddressResult{R::Cancelled};
  }
}

// Commit of a transferred file: the file's credit made whole, the counters, a fallback when it
// was not the first address.
FileOutcome commit_downloaded(BatchProgress& batch, EngineServices* net, const DownloadItem& item,
                              ProgressCredit& credit, bool first_address, uint64_t bytes) {
  if (item.size) credit.set(*item.size);
  batch.done_files.fetch_add(1);
  if (!first_address) {
    batch.fallbacks.fetch_add(1);
    if (net) net->telemetry().fallbacks.fetch_add(1);
  }
  batch.completed_transfer_bytes.fetch_add(bytes);
  batch.mark();
  return FileOutcome{FileOutcome::Kind::Downloaded, std::nullopt};
}

// Leftovers that a later attempt can continue from (blocking pool).
bool has_resumable_part(const std::filesystem::path& target) {
  return exists_not_dir(part_path(target)) || exists_not_dir(part_meta_path(target)) ||
         exists_not_dir(segment_file_path(target, 0));
}

// Commit of a file that could not be obtained: the last reason, diagnosis and status.
FileOutcome commit_failed(const DownloadItem& item, FileAttempts& attempts, bool resumable) {
  log::warn(kLog, "文件下载失败", {{"path", fs::display_path(item.path)}, {"reason", attempts.last_reason}});
  FileFailure f;
  f.path = fs::named_path(item.path);
  f.reason = attempts.last_reason;
  f.item = item;
  f.cause = attempts.last_diagnosis ? attempts.last_diagnosis->cause : RootCauseKind::Unknown;
  f.diagnosis = std::move(attempts.last_diagnosis);
  f.attempts = std::max<uint32_t>(attempts.total, 1);
  f.last_http_status = attempts.last_status;
  f.has_resumable_part = resumable;
  f.disk_error = attempts.last_disk_error;
  return FileOutcome{FileOutcome::Kind::Failed, std::move(f)};
}

}  // namespace

// The target is there and passes the size, SHA-1 or structure check; its content is read every time,
// so a file changed on disk since an earlier check is found out.
bool target_present(const DownloadItem& item, const jobs::CancelToken& cancel) {
  struct stat st {};
  if (::stat(item.path.c_str(), &st) != 0) return false;
  const auto stopping = [&cancel] { return cancel.is_cancelled(); };
  return verify_downloaded_file(item.path, item, std::nullopt, stopping).kind == VerifyOutcome::Kind::Accepted;
}

FileOutcome commit_in_place(BatchProgress& batch, EngineServices* net, const DownloadItem& item) {
  return commit_skipped(batch, net, item, std::nullopt);
}

asio::awaitable<FileOutcome> download_one(Runner& run, const DownloadContext& ctx, const DownloadItem& item,
                                         BatchProgress& batch, SmallFileStats& stats, bool in_place_checked) {
  using R = AddressResult::Kind;
  EngineServices* net = ctx.net.get();
  if (ctx.job) {
    const bool go_on = co_await run.pause_checkpoint(ctx.job);
    if (!go_on) co_return cancelled_outcome();
  }
  if (run.cancelled()) co_return cancelled_outcome();

  // The transfer turn: one download of a target at a time, from the look at the target to its
  // move, so two batches never write, check or move each other's temporary files. One that had
  // to wait looks again whether the target is in place now.
  Permit turn;
  if (net) {
    auto lock = net->file_lock_for(part_path(item.path));
    if (lock->try_acquire()) {
      turn = Permit(lock, 1);
    } else {
      auto taken = co_await run.acquire(lock);
      if (!taken) co_return cancelled_outcome();
      turn = std::move(*taken);
      in_place_checked = false;
    }
  }

  // Present. A check whose task fails itself is a target it could not read: downloaded again.
  if (!in_place_checked) {
    auto present_fn = [item, token = run.cancel()] { return target_present(item, token); };
    auto present = co_await run.blocking_step(kPresentCheckPlace, log::Level::Warn, kLog, kPresentCheckFailed, present_fn);
    if (present.value_or(false)) co_return commit_skipped(batch, net, item, std::nullopt);
    if (run.cancelled()) co_return cancelled_outcome();
  }

  // Reuse. A reuse task that fails itself only means nothing was reused: the file is downloaded.
  if (reuse_allowed(net, item)) {
    const EngineHooks& hooks = run.hooks();
    auto reuse_fn = [&hooks, net, item, token = run.cancel()] {
      return hooks.local_reuse ? hooks.local_reuse(item, token) : net->reuse_local_copy(item, token);
    };
    auto placed = co_await run.blocking_step("local-reuse", log::Level::Warn, kLog, "本地复用任务异常结束，照常下载", reuse_fn);
    if (placed && *placed) co_return commit_skipped(batch, net, item, *placed);
  }

  // Plan, then transfer address by address. An address left at once for a failed connection gets
  // one more pass with its own attempts after the others failed: a transient failure of the source
  // that has the file is retried there, and a fallback's answer does not stand for it.
  SourcePlan plan = plan_sources(net, item);
  const std::string first_url = plan.candidates.empty() ? std::string() : plan.candidates.front();
  FileAttempts attempts;
  std::vector<std::string> revisit;
  auto try_address = [&](const std::string& current, bool has_next, bool first) -> asio::awaitable<AddressResult> {
    ProgressCredit credit(&batch);
    AddressResult result{R::Stream};
    if (run.hooks().segmented && net && segmented_fits(*net, item, plan, current))
      result = co_await transfer_segmented(run, ctx, current, item, credit, batch, has_next, attempts);
    if (result.kind == R::Stream)
      result = co_await transfer_stream(run, ctx, current, item, credit, batch, stats, plan, has_next, attempts);
    if (result.kind == R::Done) commit_downloaded(batch, net, item, credit, first, result.bytes);
    co_return result;
  };
  while (const std::string* next = plan.next()) {
    const std::string current = *next;
    const AddressResult result = co_await try_address(current, plan.has_next(), plan.index == 0);
    if (result.kind == R::Cancelled) co_return cancelled_outcome();
    if (result.kind == R::Done) co_return FileOutcome{FileOutcome::Kind::Downloaded, std::nullopt};
    if (result.left_early && std::find(revisit.begin(), revisit.end(), current) == revisit.end())
      revisit.push_back(current);
    plan.advance();
  }
  if (!revisit.empty()) {
    if (!co_await run.sleep(kRevisitWait)) co_return cancelled_outcome();
    for (const std::string& current : revisit) {
      // The source's own answer is the one that stands, not a status a fallback gave.
      attempts.last_status.reset();
      const AddressResult result = co_await try_address(current, false, current == first_url);
      if (result.kind == R::Cancelled) co_return cancelled_outcome();
      if (result.kind == R::Done) co_return FileOutcome{FileOutcome::Kind::Downloaded, std::nullopt};
    }
  }

  // Commit the failure.
  if (attempts.last_diagnosis && net) net->telemetry().set_active_diagnosis(attempts.last_diagnosis);
  auto resumable_fn = [target = item.path] { return has_resumable_part(target); };
  const bool resumable = co_await run.blocking(std::move(resumable_fn));
  co_return commit_failed(item, attempts, resumable);
}

}  // namespace launcher_core::net::download
