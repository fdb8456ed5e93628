// The discover commands: the families of area.h.
#include "app/commands/discover/area.h"

namespace launcher_app::commands::discover {

void register_commands(registry::CommandRegistry& reg) {
  register_search_commands(reg);
  register_project_commands(reg);
  register_favorite_commands(reg);
  register_server_commands(reg);
  register_map_commands(reg);
}

}  // namespace launcher_app::commands::discover
