#include "core/net/download/executor.h"

#include <sys/stat.h>

#include <algorithm>
#include <cmath>

#include "base/log.h"
#include "core/net/ascii.h"
#include "core/net/download/part_file.h"
#include "core/net/download/stream.h"
#include "core/net/download/verify.h"
#include "core/net/hydrator/reuse.h"
#include "core/net/net_state.h"
#include "core/net/telemetry.h"
#include "core/net/throttle.h"

namespace launcher_core::net::download {

namespace asio = boost::asio;
using namespace std::chrono_literals;
using Steady = std::chrono::steady_clock;

namespace {

constexpr const char* kLog = "launcher_core::net::download";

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

asio::awaitable<FileOutcome> download_one(Runner& run, const DownloadContext& ctx, const DownloadItem& item,
                                         BatchProgress& batch, SmallFileStats& stats) {
  NetState* net = ctx.net.get();
  auto cancelled = [] { return FileOutcome{FileOutcome::Kind::Cancelled, std::nullopt}; };

  // Start.
  if (ctx.job) {
    const bool go_on = co_await run.pause_checkpoint(ctx.job);
    if (!go_on) co_return cancelled();
  }
  if (run.cancelled()) co_return cancelled();

  // A target already in place.
  auto blocking_fn0 = [item] {
    struct stat st {};
    if (::stat(item.path.c_str(), &st) != 0) return false;
    return verify_downloaded_file(item.path, item, std::nullopt).kind == VerifyOutcome::Kind::Accepted;
  };
  auto present = co_await run.blocking(std::move(blocking_fn0));
  if (present) {
    batch.done_files.fetch_add(1);
    if (item.size) batch.done_bytes.fetch_add(*item.size);
    batch.mark();
    co_return FileOutcome{FileOutcome::Kind::Skipped, std::nullopt};
  }

  // An identical local file.
  const EngineHooks& hooks = run.hooks();
  if (net && item.sha1 && net->settings_copy().local_reuse_enabled) {
    auto blocking_fn1 = [&hooks, net, item, token = run.cancel()] {
      return hooks.local_reuse ? hooks.local_reuse(item, token) : hydrator::reuse_local_copy(net->hash_index(), item, token);
    };
    auto placed = co_await run.blocking(std::move(blocking_fn1));
    if (placed) {
      const uint64_t n = *placed;
      batch.done_files.fetch_add(1);
      batch.done_bytes.fetch_add(n);
      batch.reused_bytes.fetch_add(n);
      batch.reused_files.fetch_add(1);
      if (n > 0) net->telemetry().reused_bytes.fetch_add(n);
      net->telemetry().reused_files.fetch_add(1);
      batch.mark();
      co_return FileOutcome{FileOutcome::Kind::Skipped, std::nullopt};
    }
  }

  // Candidate addresses.
  auto resolver = net ? net->download_resolver() : nullptr;
  std::vector<std::string> candidates =
      resolver ? resolver->collect_edge_candidates(item.urls) : DownloadResolver::distinct_urls(item.urls);
  candidates = secure_candidates(item, candidates);
  auto avoided = [&](const std::string& url) {
    if (!resolver) return false;
    auto host = https_url_host(url);
    return host && resolver->host_avoided(*host);
  };
  auto sni_blocked = [&](const std::string& url) {
    if (!resolver) return false;
    auto host = https_url_host(url);
    return host && resolver->is_sni_blocked(*host);
  };
  if (resolver && candidates.size() >= 2)
    std::stable_sort(candidates.begin(), candidates.end(),
                     [&](const std::string& a, const std::string& b) { return !avoided(a) && avoided(b); });

  std::string last_reason = "没有可用的下载地址";
  std::optional<FailureDiagnosis> last_diagnosis;
  std::optional<uint16_t> last_status;
  uint32_t total_attempts = 0;
  uint64_t fallback_count = 0;
  std::vector<std::string> deferred;
  size_t index = 0;

  auto remember = [&](const AttemptOutcome& o) {
    last_reason = o.failure.message;
    if (o.failure.diagnosis) last_diagnosis = o.failure.diagnosis;
    if (o.failure.http_status) last_status = o.failure.http_status;
  };

  for (;;) {
    if (index >= candidates.size()) break;
    const std::string current = candidates[index];
    if (resolver && avoided(current)) {
      bool better = false;
      for (size_t k = index + 1; k < candidates.size() && !better; ++k) better = !avoided(candidates[k]);
      if (better) {
        deferred.push_back(current);
        ++index;
        continue;
      }
    }
    const bool has_next = index + 1 < candidates.size() || !deferred.empty();
    bool next_address = false;
    bool done = false;
    uint64_t done_bytes = 0;
    ProgressCredit credit(&batch);

    // Segmented path (plugged in by a hook).
    bool use_stream = true;
    if (hooks.segmented && net && item.size && *item.size >= 4194304) {
      const auto s = net->settings_copy();
      const uint32_t limit = effective_speed_limit_kib(s, net->metered());
      if (s.segment_mode != config::SegmentMode::Off && net->disk_kind_of(item.path) != DiskMediaKind::Hdd &&
          net->disk_write_ewma_ms() < 50.0 && !sni_blocked(current) && (limit == 0 || limit >= 2048)) {
        uint32_t seg_attempts = 0;
        while (seg_attempts < 2) {
          ++total_attempts;
          auto o = co_await hooks.segmented(run, SegmentedCall{&ctx, &current, &item, &credit, &batch});
          if (o.kind == SegmentedOutcome::Kind::Completed) {
            done = true;
            done_bytes = o.bytes;
            break;
          }
          if (o.kind == SegmentedOutcome::Kind::Paused) {
            bool go_on = true;
            if (ctx.job) go_on = co_await run.pause_checkpoint(ctx.job);
            if (!go_on) {
              credit.take_back();
              co_return cancelled();
            }
            continue;
          }
          credit.take_back();
          if (o.kind == SegmentedOutcome::Kind::Cancelled) co_return cancelled();
          last_reason = o.message;
          if (o.kind == SegmentedOutcome::Kind::NextSource) {
            next_address = true;
            break;
          }
          ++seg_attempts;
          if (o.connection_failure && has_next) {
            next_address = true;
            break;
          }
          if (seg_attempts < 2) {
            const bool slept = co_await run.sleep(o.delay.value_or(500ms));
            if (!slept) co_return cancelled();
          }
        }
        if (!done && !next_address && has_next) next_address = true;
        use_stream = !done && !next_address;
      }
    }

    // Stream path.
    if (use_stream) {
      uint32_t url_attempts = 0;
      bool route_retry = false;
      for (;;) {
        ++total_attempts;
        const auto started = Steady::now();
        std::optional<AttemptOutcome> lane;
        if (url_attempts == 0 && !route_retry && hooks.small_file_lane && net && !net->metered() &&
            net->settings_copy().speed_limit_kib_per_sec == 0 && !sni_blocked(current) && item.size &&
            *item.size >= 1 && *item.size <= 2097152 && stats.items >= 4 && stats.hedges_started.load() <= 3) {
          lane = co_await hooks.small_file_lane(
              run, LaneCall{&ctx, &current, &item, &credit, &batch, &stats, hedge_deadline_for(stats)});
        }
        AttemptOutcome o;
        if (lane) o = std::move(*lane);
        else o = co_await stream_transfer(run, ctx, current, item, credit, batch, route_retry, fallback_count);
        if (o.kind == AttemptOutcome::Kind::Completed) {
          done = true;
          done_bytes = o.bytes;
          const double d = std::chrono::duration<double, std::milli>(Steady::now() - started).count();
          if (item.size && *item.size <= 2097152 && std::isfinite(d) && d > 0) stats.add_sample(std::clamp(d, 10.0, 10000.0));
          log::debug(kLog, "下载完成", {{"path", item.path.string()}, {"url", current}});
          break;
        }
        if (o.kind == AttemptOutcome::Kind::Cancelled) {
          credit.take_back();
          co_return cancelled();
        }
        if (o.kind == AttemptOutcome::Kind::Paused) {
          bool go_on = true;
          if (ctx.job) go_on = co_await run.pause_checkpoint(ctx.job);
          if (!go_on) {
            credit.take_back();
            co_return cancelled();
          }
          if (url_attempts < 2) continue;
          next_address = true;
          break;
        }
        credit.take_back();
        remember(o);
        if (o.kind == AttemptOutcome::Kind::NextSource) {
          log::debug(kLog, "换下一个下载地址", {{"url", current}, {"reason", o.failure.message}});
          next_address = true;
          break;
        }
        log::debug(kLog, "下载失败，准备重试",
                   {{"url", current}, {"attempt", std::to_string(url_attempts)}, {"reason", o.failure.message}});
        route_retry = o.failure.route_retry;
        if (o.failure.count_fallback) fallback_count = fallback_count == UINT64_MAX ? fallback_count : fallback_count + 1;
        if (o.failure.skip_source && has_next) {
          next_address = true;
          break;
        }
        ++url_attempts;
        if (url_attempts >= 2) {
          next_address = true;
          break;
        }
        const auto wait = o.failure.retry_after.value_or(500ms);
        const bool slept = co_await run.sleep(wait);
        if (!slept) co_return cancelled();
      }
    }

    if (done) {
      if (item.size) credit.set(*item.size);
      batch.done_files.fetch_add(1);
      if (index > 0) {
        batch.fallbacks.fetch_add(1);
        if (net) net->telemetry().fallbacks.fetch_add(1);
      }
      batch.completed_transfer_bytes.fetch_add(done_bytes);
      batch.mark();
      co_return FileOutcome{FileOutcome::Kind::Downloaded, std::nullopt};
    }
    (void)next_address;
    ++index;
    if (index >= candidates.size() && !deferred.empty()) {
      candidates.insert(candidates.end(), deferred.begin(), deferred.end());
      deferred.clear();
    }
  }

  // Failure.
  if (last_diagnosis && net) net->telemetry().set_active_diagnosis(last_diagnosis);
  auto blocking_fn2 = [target = item.path] {
    return exists_not_dir(part_path(target)) || exists_not_dir(part_meta_path(target)) ||
           exists_not_dir(segment_file_path(target, 0));
  };
  const bool resumable = co_await run.blocking(std::move(blocking_fn2));
  log::warn(kLog, "文件下载失败", {{"path", item.path.string()}, {"reason", last_reason}});
  FileFailure f;
  f.path = item.path;
  f.reason = last_reason;
  f.item = item;
  f.cause = last_diagnosis ? last_diagnosis->cause : RootCauseKind::Unknown;
  f.diagnosis = last_diagnosis;
  f.attempts = std::max<uint32_t>(total_attempts, 1);
  f.last_http_status = last_status;
  f.has_resumable_part = resumable;
  co_return FileOutcome{FileOutcome::Kind::Failed, std::move(f)};
}

}  // namespace launcher_core::net::download
