// What a folder the player picked or dropped is: a game folder to mount (the folder or its
// `.minecraft`), else other launchers' instances in it (or, when picked, around it) to import,
// else (when picked) the game folder above it; none when nothing. The launcher's own game folders are refused. Blocking: folders are
// read; the found folders and instances are remembered by id for the mount and import commands.
#pragma once

#include <filesystem>
#include <optional>

#include "app/error.h"
#include "base/result.h"
#include "core/external/mount_rules.h"
#include "core/instance/config.h"
#include "core/linked/views.h"

namespace launcher_app {
struct AppState;
}

namespace launcher_app::services {

// `pick`: the folder was picked in a folder picker (true) or dropped on the window (false); only a
// picked folder is looked at from above (the instances around it, the game folder above it).
launcher_core::Result<std::optional<launcher_core::linked::FolderFound>, AppError> inspect_folder(
    AppState& state, const std::filesystem::path& folder, bool pick);

// The folders no mount may be, nor hold, nor lie in: the home, this launcher's data folder and
// its game folder.
launcher_core::external::MountGuards mount_guards(const AppState& state);

// Whether an instance mounted from another launcher's folder may still be read: its folder must
// pass the mount rules today, still lead where it led when mounted (`stored_root_refusal`), and
// its game folder must still lie inside it (a folder or version replaced by a link to elsewhere
// since the mount is not followed). The refusal as for a new pick.
launcher_core::Status<AppError> linked_use_notice(const AppState& state, const launcher_core::instance::Link& link);

// "linked.own_dir" / "linked.orvi_dir" for the launcher's own game folders, which are never
// mounted or scanned as another launcher's.
launcher_core::Status<AppError> own_game_dir_notice(const AppState& state, const std::filesystem::path& root);

}  // namespace launcher_app::services
