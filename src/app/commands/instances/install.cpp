// Creating and repairing instances: instances_create and instances_repair_files start jobs that
// install Java, the version JSON and the game files before the instance is written or repaired.
#include "app/commands/instances/instances.h"
#include "app/registry/describe_std.h"
#include "app/services/instance_jobs.h"

namespace launcher_app::commands::instances {

using registry::ExecMode;
using registry::make_command;

void register_install_commands(registry::CommandRegistry& reg) {
  reg.add(make_command("instances_create", ExecMode::Inline, {"name", "game_version", "loader"},
                       " 新建实例（后台任务），返回任务 ID。`loader` 为空时建原版实例。",
                       [](CommandContext& ctx, std::string name, std::string game_version,
                          std::optional<launcher_core::instance::LoaderRef> loader) {
                         return services::start_create_instance_job(ctx.state, name, game_version, loader);
                       }));
  reg.add(make_command("instances_repair_files", ExecMode::Inline, {"instance_id"},
                       " 校验 Orvi 管理的游戏文件，补回缺少或校验失败的文件。",
                       [](CommandContext& ctx, std::string id) { return services::start_repair_job(ctx.state, id); }));
}

}  // namespace launcher_app::commands::instances
