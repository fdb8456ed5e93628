/*
 * Runs the two connection tests of the settings page and resets the resolver after a fix that
 * changes how hosts are reached. The tests return an error when there is no network state, while
 * the reset then simply does nothing. Both tests wait for their probes, so the commands wrap them
 * in run_blocking.
 */
#include "app/commands/network/diagnostics_commands.h"

#include "core/net/doh/resolver.h"
#include "core/net/net_state.h"

namespace launcher_app::commands::network {

namespace net = launcher_core::net;
using launcher_core::err;
using launcher_core::Result;

namespace {

AppError no_network_state() { return app_error_internal(ErrorChain::of("网络状态不可用")); }

}  // namespace

Result<std::vector<net::doh::DnsProbe>, AppError> net_doh_test(AppState& state) {
  if (!state.net) return err(no_network_state());
  return net::doh::probe_doh_servers(*state.net->doh(), state.spawn);
}

Result<std::vector<net::diagnostics::EndpointProbe>, AppError> net_diagnostics(AppState& state) {
  if (!state.net) return err(no_network_state());
  // Taken once, so every endpoint is probed through the same client.
  const net::ClientHandle client = state.net->probe_client();
  return net::diagnostics::probe_endpoints(client, net::diagnostics::diagnostic_endpoints(), state.spawn);
}

void forget_dns_after_fix(AppState& state, net::diagnosis::QuickFixAction action) {
  using A = net::diagnosis::QuickFixAction;
  // Other fixes, such as lowering the concurrency, leave the route alone, so what the resolver has
  // learned still holds.
  if (!state.net || (action != A::EnableDohAndRetry && action != A::SwitchDirectAndRetry)) return;
  net::doh::reset_doh_state(*state.net->doh());
}

void register_diagnostics_commands(registry::CommandRegistry& reg) {
  using registry::ExecMode;
  using registry::make_command;
  reg.add(make_command("net_doh_test", ExecMode::Task, {},
                       " 设置里的「测试 DoH」：每个 DoH 服务和系统 DNS 各问一次",
                       [](CommandContext& ctx) { return ctx.run_blocking([&] { return net_doh_test(ctx.state); }); }));
  reg.add(make_command("net_diagnostics", ExecMode::Task, {},
                       " 设置里的「网络连通性检测」：并行探测核心官方服务端点",
                       [](CommandContext& ctx) { return ctx.run_blocking([&] { return net_diagnostics(ctx.state); }); }));
}

}  // namespace launcher_app::commands::network
