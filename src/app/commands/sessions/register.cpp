// The launch commands: start a game, stop it, the sessions, and the in-memory log of a run.
// The work lives in services/sessions (the checks and the launch job) and core/launch.
#include "app/registry/command.h"
#include "app/registry/describe_std.h"
#include "app/services/sessions.h"
#include "app/state.h"
#include "app/logging.h"
#include "app/services/instances.h"
#include "app/services/java.h"
#include "app/services/start_tasks.h"
#include "core/config/settings_store.h"
#include "core/instance/overrides.h"
#include "core/instance/config.h"
#include "core/launch/preflight.h"
#include "core/launch/session.h"

namespace launcher_app::commands::sessions {

using launcher_core::Result;
using launcher_core::launch::log::LogLine;
using launcher_core::launch::session::SessionSnapshot;
using registry::ExecMode;
using registry::make_command;

namespace {

namespace preflight = launcher_core::launch::preflight;

// Gathers what the check needs into one `PreflightInput`, then runs it through `ctx.run_blocking`.
// Only a failed load or a check that could not run comes back as an error. Issues that were found
// sit inside a successful report, so a caller has to look at `issues` and not only at success.
Result<preflight::PreflightReport, AppError> launch_preflight(CommandContext& ctx, const std::string& id) {
  auto instance = services::load_instance_or_app_error(ctx.state, id);
  if (!instance) return launcher_core::err(std::move(instance).error());
  // Without a settings store the defaults stand in, so the check still runs and the instance's own
  // overrides are applied on top of them.
  const auto settings = ctx.state.settings ? ctx.state.settings->snapshot() : launcher_core::config::Settings{};
  preflight::PreflightInput input;
  // Has to come before the next statement, which moves the instance's value out; reading
  // `overrides` after that would read a moved-from object.
  input.pinned_java_id = launcher_core::instance::effective_game_settings(settings.game, instance->overrides).pinned_java_id;
  input.instance = launcher_core::instance::Instance{id, std::move(instance).value()};
  input.game_root = services::current_game_dir(ctx.state);
  input.java_scan = services::java_scan_config(ctx.state);
  input.stopping = services::quitting(ctx.state);
  // The lambda borrows `input` by reference, so `input` must stay alive and unchanged until this
  // call has returned its result.
  auto checked = ctx.run_blocking([&] { return preflight::run_launch_preflight(input); });
  if (!checked) return launcher_core::err(AppError::make("launch.failed", "启动前检查失败").with_detail(checked.error()));
  const auto& report = checked.value();
  if (!report.issues.empty()) {
    // Issues do not stop the function: they are logged with their count and the report is still
    // returned. A report with no issues leaves no log line here.
    log_info("launcher_app_lib::game", "启动前预检发现风险项",
             {{"instance", id}, {"checked_mods", std::to_string(report.checked_mods)},
              {"issues", std::to_string(report.issues.size())}, {"elapsed_ms", std::to_string(report.elapsed_ms)}});
  }
  // `report` is a const reference into `checked`, so the returned result holds its own copy.
  return report;
}

}  // namespace

void register_commands(registry::CommandRegistry& reg) {
  reg.add(registry::fails_as("launch.failed", "启动前检查失败", "preflight", make_command("launch_preflight", ExecMode::Task, {"instanceId"},
                       " 启动前极速本地预检：只读本地元信息，拦截缺前置、重复 modId、加载器错配和手动 Java 过旧。",
                       [](CommandContext& ctx, std::string instance_id) { return launch_preflight(ctx, instance_id); })));
  // The argument names stand in the same order as the lambda's parameters after `ctx`; keep the
  // two lists in step when adding one.
  reg.add(make_command("launch_start", ExecMode::Inline, {"instanceId", "world", "server", "memoryMb"},
                       " 启动实例。`world` 是要直接进入的存档文件夹名，`server` 是要直接进入的服务器地址（两个都给时进存档）。\n `memory_mb` 是「这次给多少内存」（启动前检查发现内存不够、用户选了这次少给一点时传），平时为空。\n 准备过程是一个任务，游戏状态通过事件推送。",
                       [](CommandContext& ctx, std::string instance_id, std::optional<std::string> world,
                          std::optional<std::string> server,
                          std::optional<uint32_t> memory_mb) -> Result<launcher_core::Unit, AppError> {
                         // Nothing is decided here: `world` and `server` are both handed on even
                         // when both are given, and an empty `memory_mb` stays empty, so
                         // `start_launch` sees exactly what the caller sent.
                         return services::start_launch(
                             ctx.state, services::LaunchRequest{std::move(instance_id), std::move(world),
                                                                std::move(server), memory_mb});
                       }));
  reg.add(make_command("launch_stop", ExecMode::Inline, {"instanceId"}, " 结束游戏（强制）。返回游戏是否在运行。",
                       [](CommandContext& ctx, std::string instance_id) {
                         // The null test comes first and short-circuits, so without a session
                         // table the answer is false, the same as when `stop` itself returns
                         // false.
                         return ctx.state.sessions && ctx.state.sessions->table.stop(instance_id);
                       }));
  reg.add(make_command("launch_sessions", ExecMode::Inline, {}, "",
                       [](CommandContext& ctx) {
                         // With no session table the reply is an empty list and not an error. The
                         // empty vector is spelled out with its type so that both branches of the
                         // conditional agree.
                         return ctx.state.sessions ? ctx.state.sessions->table.snapshots()
                                                   : std::vector<SessionSnapshot>{};
                       }));
  reg.add(make_command("launch_log", ExecMode::Inline, {"instanceId"}, " 某个实例最近一次运行的日志（最多 5000 行）",
                       [](CommandContext& ctx, std::string instance_id) {
                         // Same fallback as for the sessions: no table gives no lines, which a
                         // caller cannot tell from an empty log.
                         return ctx.state.sessions ? ctx.state.sessions->table.log_copy(instance_id)
                                                   : std::vector<LogLine>{};
                       }));
}

}  // namespace launcher_app::commands::sessions
