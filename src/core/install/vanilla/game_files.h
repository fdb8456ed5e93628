// The game-files job: makes one resolved version complete and usable on disk, and returns what a
// launch needs. Stages: the asset index alone (stage 0), every game file in one batch (stage 1:
// libraries, client jar, logging configuration, asset objects), the check of libraries that have
// no download, the natives folder and its extraction (stage 2, one report), and the legacy asset
// layout. Every caller (create, repair, launch, loaders, modpacks, upgrade, imports) resolves the
// version first and passes its own progress callback, which turns the stage into its own step
// label. Blocking: it runs on the caller's worker, progress is reported on that thread, and a
// cancel ends it inside the download batches (between files, and within the check of a large one)
// or between the copies of the legacy asset layout.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "base/result.h"
#include "core/install/error.h"
#include "core/install/vanilla/natives.h"
#include "core/jobs/cancel.h"
#include "core/meta/rules.h"
#include "core/meta/version.h"
#include "core/net/download/records.h"

namespace launcher_core::install::vanilla {

// 0: the asset index batch, 1: the game files batch, 2: the native extraction.
using GameFilesStage = uint8_t;

// One report: the stage and the batch's eight counts (all zero for stage 2).
struct GameFilesProgress {
  GameFilesStage stage = 0;
  net::download::ProgressSnapshot figures;
};
using GameFilesProgressFn = std::function<void(const GameFilesProgress&)>;

// The step labels most callers show per stage: "下载资源索引", "补全游戏文件", "解压本地库".
std::string_view game_files_stage_label(GameFilesStage stage);

struct VanillaFiles {
  meta::VersionJson version;
  // Class-path libraries in list order, each path once, then the client jar (unless listed).
  std::vector<std::filesystem::path> classpath;
  std::filesystem::path client_jar;
  std::filesystem::path natives_folder;
  std::optional<std::string> asset_index_id;
  std::optional<std::filesystem::path> legacy_assets_dir;
  std::optional<std::filesystem::path> logging_config;
  bool map_to_resources = false;
};

struct GameFilesOptions {
  ExtractLimits extract_limits;
};

Result<VanillaFiles, InstallError> install_vanilla_files(meta::VersionJson version,
                                                         const std::filesystem::path& game_dir,
                                                         const meta::RuleEnv& env,
                                                         const net::download::DownloadContext& download,
                                                         const jobs::CancelToken& cancel,
                                                         const GameFilesProgressFn& on_progress,
                                                         const GameFilesOptions& options = {});

// Equal paths for the job's purposes: "\" and "/" alike, empty and "." components ignored,
// letter case significant.
std::string path_compare_key(const std::filesystem::path& path);

}  // namespace launcher_core::install::vanilla
