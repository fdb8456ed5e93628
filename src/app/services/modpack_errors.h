// How a modpack failure reaches the interface: the one mapping of `ModpackError` to `AppError`
// that the modpack commands and jobs share. Pack faults give the action's own code ("modpack.failed"
// for an import, "modpack.export_failed", "modpack.update_failed", "modpack.rollback_failed"),
// so every language words the action that failed; refusals for
// safety "modpack.rejected", loaders the launcher cannot install "modpack.unsupported"; wrapped
// platform, install, download and instance errors keep their own mapping; a cancelled import or
// download is "job.cancelled" without detail.
//
// A pack job works in a stage folder it holds open (fs/stage.h) and reaches through the open
// descriptor; what it reports names the folder's real path, never the descriptor's.
#pragma once

#include <filesystem>
#include <system_error>

#include "app/error.h"
#include "core/fs/stage.h"
#include "core/modpack/error.h"

namespace launcher_app::services {

// The error's text and the cause its text leaves out.
ErrorChain modpack_error_chain(const launcher_core::modpack::ModpackError& e);

// What was being done when the error came.
enum class ModpackAction { Import, Export, Update, Rollback };

AppError app_error_from_modpack_error(const launcher_core::modpack::ModpackError& e,
                                      ModpackAction action = ModpackAction::Import);
// A pack read for another action (the pack file of an update): its pack fault worded as that
// action's; every other error unchanged, as is a failure worded for its own case (a read whose
// work failed itself reads "modpack.failed" for every action).
AppError as_action_failure(AppError e, ModpackAction action);

// Whether a failed hold of a stage folder found it taken by something else (a link, a mount point,
// anything but a real folder of its parent) rather than unable to be made.
bool stage_taken(const std::error_code& held);

// The failure of a pack job whose stage folder, or a folder it made there, was found taken by
// something else (a link or a mount put there): "modpack.stage_taken" for an import, the game
// folder's "folder.stage_taken" for the other actions.
AppError pack_stage_taken(ModpackAction action);

// The failure of a pack job whose stage folder `stage` (its real path) could not be made or
// opened (a full disk, no permission, a read-only file system): the action's own full-disk text
// ("…_disk_full"), or its file-operation text ("…_io") naming the folder, the system's error as
// the detail.
AppError pack_stage_failed(const std::filesystem::path& stage, const std::error_code& ec, ModpackAction action);

// The path `p` as the player knows it: a path inside the held `stage` named by the stage's real
// path (every other path as it is).
std::filesystem::path named_in(const launcher_core::fs::HeldStage& stage, const std::filesystem::path& p);
// The same for every path of the held `stage` an error's words, detail and values name.
AppError named_in(const launcher_core::fs::HeldStage& stage, AppError e);

}  // namespace launcher_app::services
