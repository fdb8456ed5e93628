// The application's whole command surface, assembled once at start-up: every command in
// registration order (names checked for duplicates) and the events (names checked too),
// with every type they reach described in one type map. The dispatcher, the interface bindings
// generator and the command list all read from it.
#pragma once

#include <memory>
#include <string>

#include "app/events.h"
#include "app/registry/command.h"
#include "base/result.h"

namespace launcher_app::registry {

struct CommandSurface {
  std::shared_ptr<const CommandRegistry> commands;
  std::shared_ptr<const events::EventRegistry> events;
};

// Adds every command of the program to `reg`: each command area registers its own
// (src/app/commands/<area>/register.cpp), then the commands are put in the command table's order.
void register_all_commands(CommandRegistry& reg);

// Builds the surface from the given commands (register_all_commands by default). A duplicate
// command or event name fails with the message that stops start-up.
launcher_core::Result<CommandSurface, std::string> build_command_surface(
    const std::function<void(CommandRegistry&)>& add_commands = register_all_commands,
    std::span<const events::EventCatalogueEntry> event_entries = events::event_catalogue());

// The command names in registration order (for start-up's own checks and logs).
std::vector<std::string> command_names(const CommandSurface& surface);

}  // namespace launcher_app::registry
