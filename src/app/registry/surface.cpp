#include "app/registry/surface.h"

#include "app/app_commands.h"
#include "app/commands/jobs.h"
#include "app/commands/network.h"
#include "app/settings_commands.h"

namespace launcher_app::registry {

void register_all_commands(CommandRegistry& reg) {
  // Command areas register here, in registration order.
  register_app_commands(reg);                     // app_info .. app_log
  register_settings_commands(reg);                // settings_get .. settings_import
  commands::register_job_list_commands(reg);      // jobs_list, jobs_cancel
  commands::register_job_history_commands(reg);   // jobs_history .. jobs_clear_history
  commands::register_network_commands(reg);       // net_runtime_status, net_test_proxy, net_apply_quick_fix
  commands::register_claim_folder_commands(reg);  // claim_folder_info .. claim_folder_reset
  register_window_commands(reg);                  // window_progress, window_show
}

launcher_core::Result<CommandSurface, std::string> build_command_surface(
    const std::function<void(CommandRegistry&)>& add_commands,
    std::span<const events::EventCatalogueEntry> event_entries) {
  auto commands = std::make_shared<CommandRegistry>();
  add_commands(*commands);
  auto finished = commands->finish();
  if (!finished) return launcher_core::err(std::move(finished).error());
  auto events = events::EventRegistry::build(event_entries, &commands->types());
  if (!events) return launcher_core::err(std::move(events).error());
  return CommandSurface{std::move(commands),
                        std::make_shared<const events::EventRegistry>(std::move(events).value())};
}

std::vector<std::string> command_names(const CommandSurface& surface) {
  std::vector<std::string> names;
  for (const auto& c : surface.commands->commands()) names.push_back(c.name);
  return names;
}

}  // namespace launcher_app::registry
