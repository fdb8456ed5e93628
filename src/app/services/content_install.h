// Installing content from Modrinth in the running application: the install plan of a project for
// an instance (its game version, its loader and the Modrinth projects it already has), and the
// install job of a confirmed plan. The job (key "content:<instance>:<first project>", retry recipe
// "contentInstall") prepares every file, downloads into a staging folder of the content store
// (held against cache cleaning for the job's life and removed in every outcome), then takes the
// game folder's turn only to place the files in one undoable change. It claims the instance
// against deletion, copying, version changes and other content edits that wait for it.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "app/error.h"
#include "app/services/content.h"
#include "app/state.h"
#include "base/result.h"
#include "core/claims/records.h"
#include "core/content/install.h"
#include "core/content/records.h"
#include "core/curseforge/prepare.h"
#include "core/modrinth/client.h"
#include "core/modrinth/plan.h"
#include "core/net/download/records.h"
#include "core/jobs/job_center.h"

namespace launcher_app::services {

// The Modrinth client over the state's pooled client.
launcher_core::modrinth::ModrinthClient modrinth_client_for(const AppState& state);

// The plan of `project_id` (optionally its version `version_id`) for the instance. CurseForge ids
// are checked ("curseforge.bad_id") before anything else happens.
launcher_core::Result<std::vector<launcher_core::modrinth::PlanItem>, AppError> resolve_content_plan(
    AppState& state, const std::string& instance_id, const std::string& project_id,
    const std::optional<std::string>& version_id, launcher_core::content::ContentKind kind,
    launcher_core::content::ContentSource source);

// Checks the instance and starts the install job of the plan (or answers the id of the install
// with the same key that is already running).
launcher_core::Result<std::string, AppError> start_content_install(AppState& state, const std::string& instance_id,
                                                                   std::vector<launcher_core::modrinth::PlanItem> plan);

// The error that ends a content job whose downloads failed: a cancellation, else the download
// error, the failed files first kept under `step` for a retry of only those files.
AppError content_download_error(AppState& state, launcher_core::jobs::JobHandle& job,
                                const launcher_core::net::download::DownloadFailure& failure,
                                const launcher_core::ShownText& step);
// The same error without the receipt: for downloads whose files a retry of failed files could
// not put to use (nothing would pick them up afterwards).
AppError content_download_failure(launcher_core::jobs::JobHandle& job,
                                  const launcher_core::net::download::DownloadFailure& failure);

// The claim row of a file the player fetches by hand: the plan item's title, the prepared file
// and where it goes in the instance's game folder.
launcher_core::claims::ManualFile manual_file_for(const InstanceFolders& folders,
                                                  const launcher_core::modrinth::PlanItem& item,
                                                  const launcher_core::content::PreparedInstall& install,
                                                  const launcher_core::curseforge::HandFetched& by_hand);

// Registers the starter of "contentInstall" retry recipes (a setup step).
void register_content_install_starter(AppState& state);

}  // namespace launcher_app::services
