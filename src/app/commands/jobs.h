// The task-center commands: listing, pausing, resuming, cancelling and removing jobs, clearing the
// download history, and retrying a job (or only its failed files); and the claim-folder commands. The job center and the retry
// starters live in AppState (`jobs`, `retry_starters`); `open_job_services` builds them at
// start-up from `jobs-history.json` in the data directory.
#pragma once

#include <filesystem>
#include <memory>

#include "app/error.h"
#include "app/registry/command.h"
#include "core/jobs/job_center.h"
#include "core/jobs/retry.h"

namespace launcher_app::commands {

// jobs_list and jobs_cancel (early in the command table).
void register_job_list_commands(registry::CommandRegistry& reg);
// jobs_history, jobs_retry, jobs_retry_failed, jobs_pause, jobs_resume, jobs_remove,
// jobs_clear_history (in the download-history block of the table).
void register_job_history_commands(registry::CommandRegistry& reg);

// claim_folder_info, claim_folder_choose (the platform folder picker, then the setting) and
// claim_folder_reset: the folder watched for files fetched by hand.
void register_claim_folder_commands(registry::CommandRegistry& reg);

// The command error of a task-center error.
AppError app_error_from_job_error(const launcher_core::jobs::JobError& e);

// Loads the history and builds the job center (with its writer thread) and an empty starter
// registry into `state`. The job-event pump subscribes with `state.jobs->subscribe()`.
void open_job_services(AppState& state, const std::filesystem::path& data_dir,
                       const launcher_core::Clock& clock);

}  // namespace launcher_app::commands
