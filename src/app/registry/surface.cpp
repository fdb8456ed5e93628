#include "app/registry/surface.h"

#include "app/registry/areas.h"
#include "app/registry/collection.h"

namespace launcher_app::registry {

void register_all_commands(CommandRegistry& reg) {
  commands::register_all_areas(reg);
  // The table's order (the rename table holds its names in order, read once); a command without a
  // row goes last (the table test names it).
  std::vector<std::string> order;
  for (const auto& row : command_renames()) order.emplace_back(row.collected);
  reg.order_by(order);
}

launcher_core::Result<CommandSurface, std::string> build_command_surface(
    const std::function<void(CommandRegistry&)>& add_commands,
    std::span<const events::EventCatalogueEntry> event_entries) {
  // The collection describes the commands with the rename table applied; the names are checked
  // straight away, and the descriptions then serve the dispatcher and the bindings.
  auto described = make_command_collection(add_commands).describe_commands();
  if (!described) return launcher_core::err(std::move(described).error());
  std::shared_ptr<CommandRegistry> commands = std::move(described->commands);
  auto checked = commands->check_names();
  if (!checked) return launcher_core::err(std::move(checked).error());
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
