// Applying a confirmed pack update: the target game version and loader are installed and the game
// files completed (shared folders only), every new or changed file of the new version is gathered
// in the staging folder (downloads, hand-fetched files from the content store, archive entries,
// patch libraries), and the file phase puts them into the instance. Player-changed files are kept
// unless the options ask to overwrite changed configs. Blocking: run it in the job's body.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "base/clock.h"
#include "base/result.h"
#include "core/claims/service.h"
#include "core/install/error.h"
#include "core/instance/config.h"
#include "core/jobs/cancel.h"
#include "core/local_text.h"
#include "core/meta/version.h"
#include "core/modpack/error.h"
#include "core/modpack/update/file_phase.h"
#include "core/modpack/update/plan.h"
#include "core/net/download/records.h"

namespace launcher_core::modpack::update {

struct PackUpdateSink {
  std::function<void(const net::download::ProgressSnapshot&)> pack_files;  // "下载新版整合包文件"
  std::function<void(uint32_t unclaimed)> waiting_claims;                  // "等待手动补件"
  std::function<void()> overrides;                                          // "解压新版配置"
  std::function<void()> applying;                                           // "应用无损更新"
};

struct PackUpdateContext {
  net::download::DownloadContext downloads;
  jobs::CancelToken cancel;
  // Opens the claim of the hand-fetched files (title, files); none for none.
  std::function<std::optional<claims::ClaimGuard>(ShownText title, std::vector<claims::ManualFile> files)> open_claim;
  std::function<Result<std::string, install::InstallError>(const std::string& game_version,
                                                           const instance::LoaderRef& loader,
                                                           const std::filesystem::path& scratch)>
      install_loader;
  std::function<Result<meta::VersionJson, install::InstallError>(const std::string& version_id)> resolve_version;
  std::function<Status<install::InstallError>(meta::VersionJson version)> install_game_files;
  const Clock* clock = nullptr;
  FilePhaseKill kill;
  std::function<bool()> quitting;  // the launcher's quit (see `FilePhaseInput`)
  std::string job_id;  // the job running the update (see `FilePhaseInput`)
};

// What sorting the actions gives: what to fetch and what the file phase gets.
struct StagedWork {
  std::vector<net::download::DownloadItem> downloads;
  std::vector<claims::ManualFile> manual_files;
  std::vector<OverrideEntry> archive_entries;  // entry -> target below the files folder
  std::vector<StagedPackFile> staged;
  std::vector<RemovedPackFile> removed;
  uint32_t kept = 0;
  uint32_t skipped = 0;
};

// Sorts the plan's actions into work below `files` (UnsafePath for a target that does not join).
Result<StagedWork, ModpackError> sort_pack_actions(const PackUpdatePlan& plan, const PackUpdateOptions& options,
                                                    const std::filesystem::path& files);

// `staging` is the job's "pack-update-<uuid>" folder with its `files` subfolder made. An
// extraction that fails itself (throws) gives Invalid "解压补丁库失败：…" (the patch libraries) or
// "解压配置文件失败：…" (the archive entries) with what it threw; the instance is not touched yet.
Result<PackUpdateOutcome, ModpackError> apply_pack_update(const PackUpdatePlan& plan, const std::filesystem::path& staging,
                                                          const std::filesystem::path& game_root,
                                                          const instance::Instance& instance,
                                                          const PackUpdateOptions& options,
                                                          const PackUpdateContext& ctx, const PackUpdateSink& sink);

}  // namespace launcher_core::modpack::update
