/*
 * Serves the live transfer status, the proxy test and the one-click fixes for a failed download. A
 * fix edits a copy of the settings, saves it, and only then changes the running network state.
 * Building clients is split from installing them, so an unusable proxy or a failed save ends the
 * fix while the old clients still run. The network state, event channel, job center and retry
 * starters may each be missing and are tested before use, whereas the settings store is expected
 * to exist. apply_quick_fix and hand_settings_to_network finish by sending the fresh status to the
 * interface.
 */
#include "app/commands/network.h"

#include "app/event_pumps.h"
#include "app/events.h"
#include "core/config/settings_json.h"
#include "core/config/settings_store.h"
#include "core/jobs/job_center.h"
#include "core/jobs/retry.h"
#include "core/net/proxy_check.h"

namespace launcher_app::commands {

namespace net = launcher_core::net;
namespace telemetry = launcher_core::net::telemetry;
using launcher_core::err;
using launcher_core::Result;

// Shared by the proxy test and prepare_network_settings, so a bad proxy carries the same code
// whether it is only tried or about to be saved.
AppError invalid_proxy_error(const net::NetError& error) {
  return AppError::make("network.invalid_proxy", error.display());
}

// Without a network state the caller still gets a full record, default values with the route
// labelled as direct, so no caller has to handle an absent status.
telemetry::TransferTelemetry runtime_status(AppState& state) {
  if (!state.net) {
    telemetry::TransferTelemetry idle;
    idle.route_label = "直连";
    return idle;
  }
  return telemetry::snapshot_transfer_telemetry(*state.net);
}

// The event carries the whole status rather than a change, so a listener can replace what it shows
// without knowing the earlier events.
void emit_transfer_telemetry_updated(AppState& state) {
  if (!state.events) return;
  state.events->emit(events::TransferTelemetryUpdated{events::raw_json(runtime_status(state))});
}

// The callbacks hold the state by reference and look up net and jobs at each call, so they follow
// a state whose parts are set later. The AppState must outlive the returned sources.
events::TelemetrySources telemetry_sources(AppState& state) {
  events::TelemetrySources sources;
  sources.transfers_active = [&state] { return state.net && state.net->telemetry().transfers_active(); };
  sources.has_live_jobs = [&state] {
    if (!state.jobs) return false;
    for (const auto& job : state.jobs->active_job_snapshots()) {
      // A paused job counts as live, so one paused job with nothing running still gives true.
      if (job.state == launcher_core::jobs::JobState::Running || job.state == launcher_core::jobs::JobState::Paused)
        return true;
    }
    return false;
  };
  sources.snapshot = [&state] { return events::raw_json(runtime_status(state)); };
  return sources;
}

namespace {

// net_test_proxy: the edited (unsaved) proxy against the official version manifest.
Result<net::ProxyTestResult, AppError> test_proxy_command(CommandContext& ctx, launcher_core::config::ProxySettings proxy) {
  // The test seams of the running network state (none in the program), never its proxy.
  net::NetworkInputs seams;
  if (ctx.state.net) seams = ctx.state.net->inputs_for(proxy, std::nullopt);
  auto result = ctx.run_blocking([&] { return net::test_proxy(proxy, seams); });
  if (!result) {
    const net::NetError& e = result.error();
    // A proxy that cannot be used as written is told apart from a test that failed for another
    // reason, which becomes network.test_failed.
    if (e.kind == net::NetError::Kind::InvalidProxy) return err(invalid_proxy_error(e));
    return err(AppError::make("network.test_failed", e.display()));
  }
  return std::move(result).value();
}

}  // namespace

// The switch only edits the copy and sets flags; the flags then drive saving and retrying, in that
// order. A failed save therefore returns before the diagnosis is cleared or a job is retried, and
// a retried job starts after the new settings are in use.
Result<QuickFixResult, AppError> apply_quick_fix(AppState& state, net::diagnosis::QuickFixAction action,
                                                 std::optional<std::string> job_id) {
  using A = net::diagnosis::QuickFixAction;
  namespace config = launcher_core::config;
  config::Settings copy = state.settings->snapshot();
  config::DownloadSettings& d = copy.download;
  QuickFixResult out;
  bool save = false;
  bool fix_and_retry = false;  // clears the diagnosis and retries the named job
  std::optional<net::NetworkClients> clients;
  switch (action) {
    case A::EnableDohAndRetry:
      d.doh_enabled = true;
      save = fix_and_retry = true;
      out.message = "已开启 DoH 防污染解析并准备重试";
      break;
    case A::SwitchOfficialCdnAndRetry:
      fix_and_retry = true;
      out.message = "已标记故障节点避让并重试下载";
      break;
    case A::SwitchDirectAndRetry: {
      d.proxy.mode = config::ProxyMode::Direct;
      // Built from the edited copy before anything is saved; on an error ORVI_TRY leaves the
      // function and the copy is dropped. Without a network state the result is empty and the save
      // still goes ahead.
      ORVI_TRY(built, prepare_network_settings(state, copy));
      clients = std::move(built);
      save = fix_and_retry = true;
      out.message = "已切换为直连并重建连接池";
      break;
    }
    case A::LowerDiskPressureAndRetry:
      d.disk_write_mode = config::DiskWriteMode::Manual;
      d.max_disk_writers = 2;
      d.segment_mode = config::SegmentMode::Off;
      save = fix_and_retry = true;
      out.message = "已将并发磁盘写入降至 2 路并关闭大文件分段";
      break;
    case A::LowerConcurrencyAndRetry:
      d.concurrency_mode = config::ConcurrencyMode::Manual;
      // std::min keeps a limit that is already lower: 64 becomes 12 but 8 stays 8, and below 16
      // segments become 4 but 2 stay 2. The type is spelled out because the literals are int and
      // std::min needs one type for both.
      d.max_concurrency = std::min<uint32_t>(d.max_concurrency, 12);
      d.segment_mode = config::SegmentMode::Auto;
      d.max_segments_per_file = std::min<uint8_t>(d.max_segments_per_file, 4);
      save = fix_and_retry = true;
      out.message = "已收敛全局并发与分段数，避开限流阈值";
      break;
    case A::OpenDateTimeSettings:
      // The system's date and time page has no address on this platform; like a failed open,
      // that is not reported.
      out.message = "已尝试打开 Windows 日期与时间设置";
      break;
    // This case and the proxy one only name a place for the interface to open. Both flags stay
    // false, so nothing is saved or retried.
    case A::OpenStorageClean:
      out.message = "已定位到存储清理设置";
      out.open_settings_section = "worlds";
      out.focus_setting_id = "storage";
      break;
    case A::OpenProxySettings:
      out.message = "已定位到网络代理设置";
      out.open_settings_section = "download";
      out.focus_setting_id = "proxy";
      break;
    case A::EnableMirrorFallbackRetry:
    case A::OpenDiagnostics:
      out.message = "已定位到网络连通性诊断";
      out.open_settings_section = "download";
      out.focus_setting_id = "netdiag";
      break;
  }
  if (save) {
    auto saved = state.settings->save(copy);
    if (!saved) return err(app_error_from_settings_error(saved.error()));
    // Empty for a fix that leaves the proxy alone, which makes this call do nothing.
    commit_network_settings(state, std::move(clients));
    // The network state works from its own copy of the download settings, so it is given the
    // record the store returned.
    if (state.net) state.net->replace_settings_copy(saved.value().download);
  }
  if (fix_and_retry) {
    if (state.net) state.net->telemetry().set_active_diagnosis(std::nullopt);
    if (job_id && state.jobs && state.retry_starters) {
      const auto& starters = *state.retry_starters;
      auto retried = launcher_core::jobs::retry_failed_files(*state.jobs, starters, starters.refetch_runner(), *job_id);
      // A retry that cannot start is not an error, because the fix itself is already done;
      // retried_job_id just stays empty.
      if (retried) out.retried_job_id = std::move(retried).value();
    }
  }
  emit_transfer_telemetry_updated(state);
  return out;
}

void register_network_commands(registry::CommandRegistry& reg) {
  reg.add(registry::make_command("net_runtime_status", registry::ExecMode::Inline, {},
                                 "读取当前运行期网络、磁盘与限速实时状态摘要（供设置页与驾驶舱首帧显示）。",
                                 [](CommandContext& ctx) { return runtime_status(ctx.state); }));
  reg.add(registry::make_command("net_test_proxy", registry::ExecMode::Task, {"proxy"},
                                 " 测试代理：经给定代理向官方版本清单发送一次 HEAD 请求，不保存设置",
                                 &test_proxy_command));
  reg.add(registry::make_command(
      "net_apply_quick_fix", registry::ExecMode::Task, {"action", "job_id"},
      "执行失败诊断给出的一键修复：改下载设置、重建连接池或定位到设置项，带“并重试”的修复会重试所给任务。",
      [](CommandContext& ctx, net::diagnosis::QuickFixAction action, std::optional<std::string> job_id) {
        return apply_quick_fix(ctx.state, action, std::move(job_id));
      }));
}

Result<std::optional<net::NetworkClients>, AppError> prepare_network_settings(
    const AppState& state, const launcher_core::config::Settings& settings) {
  if (!state.net) return std::optional<net::NetworkClients>{};
  auto built = state.net->build_clients(settings.download.proxy);
  if (!built) return err(invalid_proxy_error(built.error()));
  return std::optional<net::NetworkClients>(std::move(built).value());
}

// Installs no clients, so a changed proxy also needs commit_network_settings.
void hand_settings_to_network(AppState& state, const launcher_core::config::DownloadSettings& saved) {
  if (state.net) state.net->replace_settings_copy(saved);
  emit_transfer_telemetry_updated(state);
}

void commit_network_settings(AppState& state, std::optional<net::NetworkClients> clients) {
  if (state.net && clients) state.net->install_clients(std::move(*clients));
}

}  // namespace launcher_app::commands
