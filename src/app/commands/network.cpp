#include "app/commands/network.h"

#include "core/config/settings_json.h"
#include "core/net/proxy_check.h"

namespace launcher_app::commands {

namespace net = launcher_core::net;
using launcher_core::err;
using launcher_core::Result;

AppError invalid_proxy_error(const net::NetError& error) {
  return AppError::make("network.invalid_proxy", error.display());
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

void commit_network_settings(AppState& state, std::optional<net::NetworkClients> clients) {
  if (state.net && clients) state.net->install_clients(std::move(*clients));
}

}  // namespace launcher_app::commands
