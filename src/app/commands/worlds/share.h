// A world's share card: the PNG the interface drew is checked (base64 of a PNG, at most 16 MiB)
// before any dialog, then saved where the player chooses in the save dialog, written whole or not
// at all (worlds_save_share_card). The interface never sees the path.
#pragma once

#include "app/registry/command.h"

namespace launcher_app::commands::worlds {

// worlds_save_share_card.
void register_share_commands(registry::CommandRegistry& reg);

}  // namespace launcher_app::commands::worlds
