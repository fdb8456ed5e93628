// Where world backups are kept: shown, moved to a folder the player chooses, or moved back to each
// instance. The move runs inside the command while every instance's game directory is held, and
// the setting changes only after it; when the setting cannot be saved, the backups are moved back.
#pragma once

#include "app/registry/command.h"

namespace launcher_app::commands::worlds {

// backups_dir_info, backups_dir_choose, backups_dir_reset.
void register_backup_dir_commands(registry::CommandRegistry& reg);

}  // namespace launcher_app::commands::worlds
