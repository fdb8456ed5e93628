// The self-update commands, registered with the command registry.
#include "app/commands/updates/updates.h"
#include "app/registry/command.h"
#include "app/registry/describe_std.h"
#include "app/services/self_update.h"

namespace launcher_core::update {
constexpr std::string_view orvi_registry_module(const UpdateMode*) { return "launcher_app_lib::updates"; }
}  // namespace launcher_core::update

namespace launcher_app::commands::updates {

void register_commands(registry::CommandRegistry& reg) {
  using registry::ExecMode;
  using registry::make_command;
  reg.add(make_command("updates_mode", ExecMode::Inline, {}, "",
                       [](CommandContext& ctx) {
                         return ctx.state.updates ? ctx.state.updates->mode()
                                                  : launcher_core::update::UpdateMode::Disabled;
                       }));
  reg.add(make_command("updates_check", ExecMode::Task, {}, "",
                       [](CommandContext& ctx) { return check(ctx.state); }));
  reg.add(make_command("updates_install", ExecMode::Task, {"version"},
                       "",
                       [](CommandContext& ctx, std::string version) { return install(ctx.state, version); }));
}

}  // namespace launcher_app::commands::updates
