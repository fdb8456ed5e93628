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
                       " 新建实例（后台任务：装 Java、版本文件和游戏文件，最后写实例）；返回任务 ID。",
                       [](CommandContext& ctx, std::string name, std::string game_version,
                          std::optional<launcher_core::instance::LoaderRef> loader) {
                         return services::start_create_instance_job(ctx.state, name, game_version, loader);
                       }));
  reg.add(make_command("instances_repair_files", ExecMode::Inline, {"instance_id"},
                       " 校验并补全实例的游戏文件（后台任务）；返回任务 ID。",
                       [](CommandContext& ctx, std::string id) { return services::start_repair_job(ctx.state, id); }));
}

}  // namespace launcher_app::commands::instances
