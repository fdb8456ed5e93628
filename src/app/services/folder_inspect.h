// What a folder the player picked or dropped is: a game folder to mount (the folder or its
// `.minecraft`), else other launchers' instances in or around it to import, else the game folder
// above it; none when nothing. The launcher's own game folders are refused. Blocking: folders are
// read; the found folders and instances are remembered by id for the mount and import commands.
#pragma once

#include <filesystem>
#include <optional>

#include "app/error.h"
#include "base/result.h"
#include "core/linked/views.h"

namespace launcher_app {
struct AppState;
}

namespace launcher_app::services {

launcher_core::Result<std::optional<launcher_core::linked::FolderFound>, AppError> inspect_folder(
    AppState& state, const std::filesystem::path& folder);

// "linked.own_dir" / "linked.orvi_dir" for the launcher's own game folders, which are never
// mounted or scanned as another launcher's.
launcher_core::Status<AppError> own_game_dir_notice(const AppState& state, const std::filesystem::path& root);

}  // namespace launcher_app::services
