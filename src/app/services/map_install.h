// Installing a world map into an instance's saves as a job ("map-install:<instance>:<project>",
// retryable as "mapInstall"): the file that suits the instance is downloaded into a work folder
// of its own (`.qorn-tmp/maps/<job id>` of the game directory, removed afterwards), then, holding
// the instance folder's turn, its world is unpacked into a new folder of `saves`. An unpacking
// that fails itself (it throws) fails the job as a damaged archive ("地图压缩包坏了：…") and
// keeps the archive in its work folder until the next start.
#pragma once

#include <string>

#include "app/error.h"
#include "app/state.h"
#include "base/result.h"

namespace launcher_app::services {

// Checks the instance and the project id and starts the job; its id.
launcher_core::Result<std::string, AppError> start_map_install(AppState& state, const std::string& instance_id,
                                                               const std::string& project_id, const std::string& title);

// Registers the starter of "mapInstall" retry recipes.
void register_map_install_starter(AppState& state);

}  // namespace launcher_app::services
