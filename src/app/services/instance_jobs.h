// The jobs that install what an instance needs: creating an instance (Java, the version JSON, the
// game files, then the instance folder and its record; also started by the retry of a
// `createInstance` recipe) and repairing an instance's game files (under the game files lock of
// its game directory and the instance's own turn). Creating, upgrading and importing share the
// game files with repairs and launches: the download engine finishes each file in its own turn.
// All report through the job center only.
#pragma once

#include <optional>
#include <string>

#include "app/error.h"
#include "app/state.h"
#include "base/result.h"
#include "core/install/error.h"
#include "core/instance/config.h"
#include "core/instance/records.h"
#include "core/jobs/job_center.h"
#include "core/jobs/turns.h"
#include "core/loaders/context.h"
#include "core/net/download/records.h"

namespace launcher_app::services {

// The command error of an install error: "job.cancelled" for a cancelled download, the download
// mapping for failed files, "install.files_invalid" for files that do not read, "install.failed"
// otherwise (message: the error's own text).
AppError app_error_from_install_error(const launcher_core::install::InstallError& e);

// Checks the name (and loader) and starts the "instance-create:<name>" job; the job's id.
launcher_core::Result<std::string, AppError> start_create_instance_job(
    AppState& state, const std::string& name, const std::string& game_version,
    const std::optional<launcher_core::instance::LoaderRef>& loader);

// Runs the checks of a repair and starts the "repair:<id>" job; the job's id.
launcher_core::Result<std::string, AppError> start_repair_job(AppState& state, const std::string& id);

// Inside a running job: installs the game version and loader an instance record names and
// completes its game files (the loader's installer gets its Java). Failed downloads are kept for
// the retry of failed files under `label`; the command error otherwise.
launcher_core::Status<AppError> install_instance_game(AppState& state, launcher_core::jobs::JobHandle& job,
                                                      const std::string& id,
                                                      const launcher_core::instance::InstanceConfig& config,
                                                      const launcher_core::ShownText& label);

// What every loader install that `job` runs shares, whoever starts it (a creation, a repair, a
// launch, a pack import): `client` and `downloads`, the job's cancellation, the install locks of
// the launcher, its task pool and its DoH resolver (a troubled maven is asked after its mirror).
// The caller adds the game directory, the Java and the temporary folder.
launcher_core::loaders::InstallContext loader_install_context(AppState& state, launcher_core::jobs::JobHandle& job,
                                                              launcher_core::net::ClientHandle client,
                                                              launcher_core::net::download::DownloadContext downloads);

// Registers the starter of `createInstance` retry recipes (a setup step).
void register_instance_starters(AppState& state);

}  // namespace launcher_app::services
