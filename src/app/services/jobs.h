// The job services of the application: the job center and the retry starters live in AppState
// (`jobs`, `retry_starters`); `open_job_services` builds them at start-up from `jobs-history.json`
// in the data directory. Command areas that start or retry jobs map job errors with
// `app_error_from_job_error`.
#pragma once

#include <filesystem>
#include <memory>

#include "app/error.h"
#include "app/state.h"
#include "base/clock.h"
#include "core/jobs/job_center.h"
#include "core/jobs/retry.h"

namespace launcher_app::services {

// The command error of a task-center error, with the values of its wording.
AppError app_error_from_job_error(const launcher_core::jobs::JobError& e);
// A retry starter's refusal: the command error of the start it tried, values included.
launcher_core::jobs::JobError job_error_from_starter(const AppError& e);

// Loads the history and builds the job center (with its writer thread) and an empty starter
// registry into `state`. The job-event pump subscribes with `state.jobs->subscribe()`.
void open_job_services(AppState& state, const std::filesystem::path& data_dir,
                       const launcher_core::Clock& clock);

}  // namespace launcher_app::services
