// The pack update commands: the pack's other versions on its platform, a preview from one of them
// or from a pack file (kept under a one-time token), discarding it, starting the update job on it, and the one-click rollback of the last update.
#include <optional>
#include <string>
#include <vector>

#include "app/error.h"
#include "app/registry/command.h"
#include "app/registry/describe_std.h"
#include "app/services/modpack_update.h"
#include "app/state.h"
#include "core/modpack/records.h"
#include "core/modpack/update/records.h"

namespace launcher_app::commands::modpacks {

using launcher_core::Result;
using registry::ExecMode;
using registry::make_command;
namespace mpu = launcher_core::modpack::update;

// register_commands in register.cpp calls this after the install commands. Services that take only
// the state are wrapped in run_blocking here when they have to wait, while the two previews
// receive the whole context, so any waiting on their behalf is arranged inside the service.
void register_update_commands(registry::CommandRegistry& reg) {
  reg.add(make_command("modpack_update_versions", ExecMode::Task, {"instance_id"},
                       " 查询当前受管整合包在平台（Modrinth / CurseForge）上的全部可用版本（新的在前）。",
                       [](CommandContext& ctx, std::string instance_id)
                           -> Result<std::vector<launcher_core::modpack::PackVersion>, AppError> {
                         // The lambda may capture instance_id by reference because run_blocking
                         // hands back the finished result, so this frame outlives the work.
                         return ctx.run_blocking([&] { return services::pack_update_versions(ctx.state, instance_id); });
                       }));
  // The listed names pair with the handler's parameters by position. Both are strings here, so
  // swapping them on one side would still compile and pass the instance id as the version.
  reg.add(make_command("modpack_update_preview_remote", ExecMode::Task, {"instance_id", "version_id"},
                       " 从在线平台下载选定版本到暂存目录，完成三方比对并返回更新预览。",
                       [](CommandContext& ctx, std::string instance_id, std::string version_id)
                           -> Result<services::PackUpdateChoice, AppError> {
                         return services::preview_remote_update(ctx, instance_id, version_id);
                       }));
  // Three outcomes stay apart: an error when the preview fails, an empty optional when the player
  // closes the file dialog, and a choice otherwise.
  reg.add(make_command("modpack_update_preview_file", ExecMode::Task, {"instance_id"},
                       " 选择本地 `.mrpack` / `.zip` 整合包文件，与当前实例进行三方比对并返回预览。用户取消时返回 `None`。",
                       [](CommandContext& ctx, std::string instance_id) -> Result<std::optional<services::PackUpdateChoice>, AppError> {
                         return services::preview_update_from_file(ctx, instance_id);
                       }));
  reg.add(make_command("modpack_update_discard", ExecMode::Inline, {"token"}, " 放弃预检计划并清理可能已下载到暂存目录的整合包文件。",
                       [](CommandContext& ctx, std::string token) { services::discard_pack_update(ctx.state, token); }));
  reg.add(make_command("modpack_update_start", ExecMode::Inline, {"token", "options"},
                       " 启动整合包无损更新后台任务，返回任务 ID。",
                       [](CommandContext& ctx, std::string token, mpu::PackUpdateOptions options) {
                         // The instance is not named again, so the token alone has to lead the
                         // service to the previewed plan.
                         return services::start_pack_update(ctx.state, token, options);
                       }));
  reg.add(make_command("modpack_update_rollback", ExecMode::Task, {"instance_id"}, " 一键无损回滚最近一次整合包更新。",
                       [](CommandContext& ctx, std::string instance_id) -> Result<mpu::PackRollbackOutcome, AppError> {
                         // Unlike the start command, which answers with a task id, the rollback
                         // runs to its end inside this call and returns its outcome.
                         return ctx.run_blocking([&] { return services::rollback_pack_update(ctx.state, instance_id); });
                       }));
}

}  // namespace launcher_app::commands::modpacks
