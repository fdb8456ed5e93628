// The program's command areas and the command table they are ordered by. Both are generated at
// build time (cmake/command_areas.cmake): every folder src/app/commands/<area>/ registers its own
// commands, and the table's rows give the order in which the registry lists them.
#pragma once

#include <string_view>

namespace launcher_app::registry {
class CommandRegistry;

// data/command_table.tsv as it was when the program was built.
std::string_view embedded_command_table();
}  // namespace launcher_app::registry

namespace launcher_app::commands {

// Calls the register_commands of every command area (in no particular order: the registry orders
// the commands by the table).
void register_all_areas(registry::CommandRegistry& reg);

}  // namespace launcher_app::commands
