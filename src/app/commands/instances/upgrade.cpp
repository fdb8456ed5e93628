// Switching an instance's version: the pre-check (cancellable by its request id, its plan kept
// under a one-time token), cancelling a running pre-check, giving a kept plan up, and starting the
// switch job from a kept plan.
#include "app/commands/instances/instances.h"
#include "app/registry/describe_std.h"
#include "app/services/upgrade.h"

namespace launcher_app::commands::instances {

void register_upgrade_commands(registry::CommandRegistry& reg) {
  using registry::ExecMode;
  using registry::make_command;
  reg.add(make_command("instances_upgrade_preview", ExecMode::Task, {"instance_id", "game_version", "loader", "request_id"},
                       " 预检实例切换到目标游戏版本/加载器后的模组兼容性（支持传 `request_id` 中途取消）。",
                       [](CommandContext& ctx, std::string id, std::string game_version,
                          std::optional<launcher_core::instance::LoaderRef> loader,
                          std::optional<std::string> request_id) {
                         return ctx.run_blocking([&] {
                           return services::run_upgrade_preview(ctx.state, id, game_version, loader, request_id);
                         });
                       }));
  reg.add(make_command("instances_upgrade_cancel_preview", ExecMode::Inline, {"request_id"},
                       " 取消正在进行中的版本兼容性预检请求。", [](CommandContext& ctx, std::string request_id) {
                         services::upgrade_preview_requests(ctx.state)->cancel(request_id);
                       }));
  reg.add(make_command("instances_upgrade_discard", ExecMode::Inline, {"token"}, " 取消升级向导时释放已缓存的预检计划。",
                       [](CommandContext& ctx, std::string token) { services::upgrade_plans(ctx.state)->discard(token); }));
  reg.add(make_command("instances_upgrade_start", ExecMode::Inline, {"token", "options"},
                       " 启动实例版本切换 / 升级后台任务（支持原地事务升级与克隆后升级双模式）。",
                       [](CommandContext& ctx, std::string token, launcher_core::upgrade::UpgradeOptions options) {
                         return services::start_upgrade(ctx.state, token, options);
                       }));
}

}  // namespace launcher_app::commands::instances
