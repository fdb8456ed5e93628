// The content commands by family, each registered from its own file (register.cpp calls them):
// the changes of files (enable, disable, remove, locks, reveal), the change history and its
// rollback, and the snapshots and timeline. Every command runs in the frame of
// app/services/content.h.
#pragma once

#include "app/registry/command.h"

namespace launcher_app::commands::content {

void register_change_commands(registry::CommandRegistry& reg);
void register_history_commands(registry::CommandRegistry& reg);
void register_timeline_commands(registry::CommandRegistry& reg);
void register_install_commands(registry::CommandRegistry& reg);
void register_dep_commands(registry::CommandRegistry& reg);
void register_list_commands(registry::CommandRegistry& reg);
void register_update_commands(registry::CommandRegistry& reg);

}  // namespace launcher_app::commands::content
