#include "app/commands/network.h"

#include "app/event_pumps.h"
#include "app/events.h"
#include "core/config/settings_json.h"
#include "core/net/proxy_check.h"

namespace launcher_app::commands {

namespace net = launcher_core::net;
namespace telemetry = launcher_core::net::telemetry;
using launcher_core::err;
using launcher_core::Result;

AppError invalid_proxy_error(const net::NetError& error) {
  return AppError::make("network.invalid_proxy", error.display());
}

telemetry::TransferTelemetry runtime_status(AppState& state) {
  if (!state.net) {
    telemetry::TransferTelemetry idle;
    idle.route_label = "直连";
    return idle;
  }
  return telemetry::snapshot_transfer_telemetry(*state.net);
}

void emit_transfer_telemetry_updated(AppState& state) {
  if (!state.events) return;
  state.events->emit(events::TransferTelemetryUpdated{events::raw_json(runtime_status(state))});
}

events::TelemetrySources telemetry_sources(AppState& state) {
  events::TelemetrySources sources;
  sources.transfers_active = [&state] { return state.net && state.net->telemetry().transfers_active(); };
  sources.has_live_jobs = [] { return false; };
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
    if (e.kind == net::NetError::Kind::InvalidProxy) return err(invalid_proxy_error(e));
    return err(AppError::make("network.test_failed", e.display()));
  }
  return std::move(result).value();
}

}  // namespace

void register_network_commands(registry::CommandRegistry& reg) {
  reg.add(registry::make_command("net_runtime_status", registry::ExecMode::Inline, {},
                                 "读取当前运行期网络、磁盘与限速实时状态摘要（供设置页与驾驶舱首帧显示）。",
                                 [](CommandContext& ctx) { return runtime_status(ctx.state); }));
  reg.add(registry::make_command("net_test_proxy", registry::ExecMode::Task, {"proxy"},
                                 " 测试代理：经给定代理向官方版本清单发送一次 HEAD 请求，不保存设置",
                                 &test_proxy_command));
}

Result<std::optional<net::NetworkClients>, AppError> prepare_network_settings(
    const AppState& state, const launcher_core::config::Settings& settings) {
  if (!state.net) return std::optional<net::NetworkClients>{};
  auto built = state.net->build_clients(settings.download.proxy);
  if (!built) return err(invalid_proxy_error(built.error()));
  return std::optional<net::NetworkClients>(std::move(built).value());
}

void hand_settings_to_network(AppState& state, const launcher_core::config::DownloadSettings& saved) {
  if (state.net) state.net->replace_settings_copy(saved);
  emit_transfer_telemetry_updated(state);
}

void commit_network_settings(AppState& state, std::optional<net::NetworkClients> clients) {
  if (state.net && clients) state.net->install_clients(std::move(*clients));
}

}  // namespace launcher_app::commands
