// How a modpack failure reaches the interface: the one mapping of `ModpackError` to `AppError`
// that the modpack commands and jobs share. Pack faults give the action's own code ("modpack.failed"
// for an import, "modpack.export_failed", "modpack.update_failed", "modpack.rollback_failed"),
// so every language words the action that failed; refusals for
// safety "modpack.rejected", loaders the launcher cannot install "modpack.unsupported"; wrapped
// platform, install, download and instance errors keep their own mapping; a cancelled import or
// download is "job.cancelled" without detail.
#pragma once

#include "app/error.h"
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

}  // namespace launcher_app::services
