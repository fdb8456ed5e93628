// The instance commands register here; each file of the area adds its own.
#include "app/commands/instances/instances.h"

namespace launcher_app::commands::instances {

void register_commands(registry::CommandRegistry& reg) {
  register_list_commands(reg);
  register_install_commands(reg);
  register_game_dir_commands(reg);
  register_settings_commands(reg);
  register_library_commands(reg);
  register_manage_commands(reg);
  register_cover_commands(reg);
  register_export_commands(reg);
  register_upgrade_commands(reg);
}

}  // namespace launcher_app::commands::instances
