// Running an import plan: a checked `PackImportPlan` becomes a new, registered instance. In the
// caller's work folder the loader is installed (scratch in `<work>/loader`), the pack's files are
// downloaded into `<work>/instance`, hand-fetched files wait for the claim and come from the
// content store, the archive entries are placed, the game files of the (patched) version are
// completed, and only then does the folder move into `instances` under a free name, with its
// record, patches, notes and pack baseline. Unless the pack patches the version, the loader and
// the game files are done on a second thread while the pack's own files arrive (they touch
// different folders); the job sees both sides' progress, and both run to their end before the
// import reports. Nothing is removed on failure: a retry over the same work folder finds what
// already arrived. Blocking: run it in a job's body.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/clock.h"
#include "base/result.h"
#include "core/claims/claim.h"
#include "core/install/error.h"
#include "core/instance/config.h"
#include "core/jobs/cancel.h"
#include "core/meta/version.h"
#include "core/modpack/error.h"
#include "core/modpack/records.h"
#include "core/net/download/records.h"

namespace launcher_core::modpack {

// What the import reports while it runs, in the order the events can come.
struct PackImportSink {
  std::function<void(const net::download::ProgressSnapshot&)> pack_download;  // pack files
  std::function<void()> pack_download_done;                                   // their batch ended
  std::function<void(uint32_t unclaimed)> waiting_for_claims;                 // before the claim wait
  std::function<void()> extracting;                                           // before the archive entries
};

// What the import borrows from its job: the download engine, the cancellation token, the claim it
// opened for the hand-fetched files, and the installs of loader and game files (which report
// their own progress to the job).
struct PackImportContext {
  net::download::DownloadContext downloads;
  // The import's own token, watched by both sides (the pack's files; the loader and the game
  // files): a failure of either side cancels it to end the other, so a caller tells a cancelled
  // job by the job's token, not this one (the caller cancels this one with the job's).
  jobs::CancelToken cancel;
  std::shared_ptr<claims::Claim> claim;
  // Installs `loader` for the game version (scratch folder given); the version id to launch.
  std::function<Result<std::string, install::InstallError>(const std::string& game_version,
                                                           const instance::LoaderRef& loader,
                                                           const std::filesystem::path& scratch)>
      install_loader;
  // The merged version description of a version id.
  std::function<Result<meta::VersionJson, install::InstallError>(const std::string& version_id)> resolve_version;
  // Completes the game files of a version in the game directory.
  std::function<Status<install::InstallError>(meta::VersionJson version)> install_game_files;
  const Clock* clock = nullptr;  // creation time of the record; none: the system clock
};

// The plan's files as download items below `instance_dir`; UnsafePath for a path that does not
// join, before anything starts.
Result<std::vector<net::download::DownloadItem>, ModpackError> pack_download_items(
    const std::vector<PackDownload>& files, const std::filesystem::path& instance_dir);

// Step 4: the pack's own downloads (none for an empty list).
Status<ModpackError> download_pack_files(const PackImportPlan& plan, const std::filesystem::path& instance_dir,
                                         const PackImportContext& ctx, const PackImportSink& sink);

// Step 5: waits for the claim and copies every claimed file from the content store.
Status<ModpackError> place_claimed_files(const PackImportPlan& plan, const std::filesystem::path& game_dir,
                                         const std::filesystem::path& instance_dir, const PackImportContext& ctx,
                                         const PackImportSink& sink);

// Step 6: the override entries into the instance folder, the library entries into its
// `Orvi/libraries` (the archive is opened even for no overrides, so a damaged pack fails here).
Status<ModpackError> extract_pack_entries(const PackImportPlan& plan, const std::filesystem::path& instance_dir,
                                          const jobs::CancelToken& cancel);

// The registered instance (its id and record), and why its baseline could not be written, if so.
struct ImportedInstance {
  instance::Instance instance;
  std::optional<std::string> baseline_failure;
};

// The whole import. The work folder may be one an earlier try was cut off in (a retry takes it up
// with what it downloaded): the writer's temporaries a kill left anywhere in it go first.
Result<ImportedInstance, ModpackError> execute_pack_plan(const PackImportPlan& plan,
                                                           const std::filesystem::path& work_folder,
                                                           const std::filesystem::path& game_dir,
                                                           const std::optional<std::string>& requested_name,
                                                           const PackImportContext& ctx, const PackImportSink& sink);

}  // namespace launcher_core::modpack
