/*
 * Carries out a one-click fix from the plan that net::plan_quick_fix returns, and registers the
 * network commands along with the two connection tests. The plan says which steps apply, and
 * apply_quick_fix takes them in a fixed order: system page, new clients, save, install, retry,
 * status event. Each step that can end the fix with an error comes before the running clients are
 * touched. Resetting the resolver is left to the command handler, so a direct caller of
 * apply_quick_fix does not get it.
 */
#include "app/commands/network/network.h"

#include "app/commands/network/diagnostics_commands.h"
#include "app/registry/command.h"
#include "app/services/network.h"
#include "core/config/settings_json.h"
#include "core/config/settings_store.h"
#include "core/jobs/job_center.h"
#include "core/jobs/retry.h"
#include "core/net/net_state.h"
#include "core/net/proxy_check.h"
#include "core/net/quick_fix.h"
#include "platform/opener.h"

namespace launcher_app::commands::network {

namespace net = launcher_core::net;
using launcher_core::err;
using launcher_core::Result;
using services::commit_network_settings;
using services::emit_transfer_telemetry_updated;
using services::invalid_proxy_error;
using services::prepare_network_settings;

Result<QuickFixResult, AppError> apply_quick_fix(AppState& state, net::diagnosis::QuickFixAction action,
                                                 std::optional<std::string> job_id) {
  const net::QuickFixPlan plan = net::plan_quick_fix(action);
  // Comes first, so a page that will not open ends the call before any setting or job is touched.
  if (plan.open_date_time) {
    auto opened = launcher_platform::opener::open_date_time_settings();
    if (!opened)
      return err(AppError::make("network.date_time_unavailable",
                                "没能打开系统的日期与时间设置，请自己在系统设置里把时间校准")
                     .with_detail(opened.error()));
  }
  QuickFixResult out;
  out.message = plan.message.words;
  out.message_text = plan.message.text;
  out.open_settings_section = plan.open_settings_section;
  out.focus_setting_id = plan.focus_setting_id;
  if (plan.save) {
    std::optional<net::NetworkClients> clients;
    if (plan.rebuild_clients) {
      // This snapshot serves only to build clients for the changed proxy and is never saved.
      // plan.change runs again inside update on the store's own record, so it must be repeatable
      // and free of side effects.
      launcher_core::config::Settings next = state.settings->snapshot();
      plan.change(next.download);
      ORVI_TRY(built, prepare_network_settings(state, next));
      clients = std::move(built);
    }
    auto saved = state.settings->update([&](launcher_core::config::Settings& s) { plan.change(s.download); });
    if (!saved) return err(app_error_from_settings_error(saved.error()));
    commit_network_settings(state, std::move(clients));
    // Uses the record the store returned, which may hold changes made since the snapshot above.
    if (state.net) state.net->replace_settings_copy(saved.value().download);
  }
  if (plan.retry) {
    if (state.net) state.net->telemetry().set_active_diagnosis(std::nullopt);
    // A retry needs a named job, the job center and the starters. If one is missing, or the retry
    // is refused, the fix still succeeds with retried_job_id empty.
    if (job_id && state.jobs && state.retry_starters) {
      const auto& starters = *state.retry_starters;
      auto retried = launcher_core::jobs::retry_failed_files(*state.jobs, starters, starters.refetch_runner(), *job_id);
      if (retried) out.retried_job_id = std::move(retried).value();
    }
  }
  emit_transfer_telemetry_updated(state);
  return out;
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
    // Gives the same code as prepare_network_settings does for a proxy that cannot be used.
    if (e.kind == net::NetError::Kind::InvalidProxy) return err(invalid_proxy_error(e));
    return err(AppError::make("network.test_failed", e.display()));
  }
  return std::move(result).value();
}

}  // namespace

void register_commands(registry::CommandRegistry& reg) {
  reg.add(registry::make_command("net_runtime_status", registry::ExecMode::Inline, {},
                                 " 读取当前运行期网络、磁盘与限速实时状态摘要（供设置页与驾驶舱首帧显示）。",
                                 [](CommandContext& ctx) { return services::runtime_status(ctx.state); }));
  reg.add(registry::make_command("net_test_proxy", registry::ExecMode::Task, {"proxy"},
                                 " 5 秒超时实测当前输入/选择的代理配置是否可连通官方 Mojang 端点。",
                                 &test_proxy_command));
  reg.add(registry::make_command(
      "net_apply_quick_fix", registry::ExecMode::Task, {"action", "job_id"},
      " 驾驶舱诊断卡一键自愈执行器：自动调优配置，并在有可恢复失败任务时直接重跑失败项。",
      [](CommandContext& ctx, net::diagnosis::QuickFixAction action, std::optional<std::string> job_id) {
        auto fixed = apply_quick_fix(ctx.state, action, std::move(job_id));
        // A failed fix keeps the resolver's state, since the route did not change. action is still
        // valid here because only job_id was moved.
        if (fixed) forget_dns_after_fix(ctx.state, action);
        return fixed;
      }));
  register_diagnostics_commands(reg);
}

}  // namespace launcher_app::commands::network
