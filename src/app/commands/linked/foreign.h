// Other launchers' instances: listing them in the default places, recognising a picked folder
// (shared with the game-folder picker), and importing one by id as a job.
#pragma once

#include <optional>

#include "app/error.h"
#include "app/registry/command.h"
#include "app/state.h"
#include "core/linked/views.h"

namespace launcher_app::commands::linked {

// What a picked folder is: a game folder (the folder or its `.minecraft`), else instances of
// other launchers in or around it, else the game folder above it; none when nothing. The
// launcher's own game folders are refused.
launcher_core::Result<std::optional<launcher_core::linked::FolderFound>, AppError> inspect_picked_folder(
    CommandContext& ctx, const std::filesystem::path& folder);

// "linked.own_dir" / "linked.orvi_dir" for the launcher's own game folders, which are never
// mounted or scanned as another launcher's.
launcher_core::Status<AppError> own_game_dir_notice(const AppState& state, const std::filesystem::path& root);

void register_foreign_commands(registry::CommandRegistry& reg);

}  // namespace launcher_app::commands::linked
