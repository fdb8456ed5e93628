// The discover commands by family, each registered from its own file (register.cpp calls them):
// the content searches of both platforms, a project's page, versions and changelogs, the
// favourites, the multiplayer servers, and world maps.
#pragma once

#include "app/registry/command.h"

namespace launcher_app::commands::discover {

void register_search_commands(registry::CommandRegistry& reg);
void register_project_commands(registry::CommandRegistry& reg);
void register_favorite_commands(registry::CommandRegistry& reg);
void register_server_commands(registry::CommandRegistry& reg);
void register_map_commands(registry::CommandRegistry& reg);

}  // namespace launcher_app::commands::discover
