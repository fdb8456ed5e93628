// The content commands: the families of area.h, and the notes of the start-up recovery.
#include "app/commands/content/area.h"
#include "app/registry/describe_std.h"
#include "app/services/content.h"
#include "app/state.h"

namespace launcher_app::commands::content {

// Each family registers its own commands, so a new family needs its declaration in area.h and a
// call here; without the call its commands never reach the registry.
void register_commands(registry::CommandRegistry& reg) {
  using registry::ExecMode;
  using registry::make_command;
  register_change_commands(reg);
  register_history_commands(reg);
  register_timeline_commands(reg);
  register_install_commands(reg);
  register_dep_commands(reg);
  register_list_commands(reg);
  register_update_commands(reg);
  reg.add(make_command("content_recovered", ExecMode::Task, {},
                       " 启动时退回了哪些没做完的改动（拿一次就清空；启动时的检查还没做完会等它做完）",
                       [](CommandContext& ctx) -> launcher_core::Result<std::vector<services::RecoveryNote>, AppError> {
                         // The named local keeps the service handle alive while the blocking
                         // lambda, which captures it by reference, waits for the start-up check.
                         auto service = services::content(ctx.state);
                         return ctx.run_blocking([&] { return service->take_recovered(); });
                       }));
}

}  // namespace launcher_app::commands::content
