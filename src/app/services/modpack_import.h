// Importing modpacks in the running application: reading a pack file into its plan (a CurseForge
// pack resolved against the platforms), the pack choice (plan kept under a one-time token,
// preview and readiness to the interface), and the import job that turns a kept plan into a new
// instance in a work folder under `.qorn-tmp` (kept after a failure, so a retry continues in it).
// The online install runs the same import body with its own work key.
#pragma once

#include <atomic>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "app/error.h"
#include "app/registry/command.h"
#include "app/state.h"
#include "base/result.h"
#include "core/fs/stage.h"
#include "core/instance/config.h"
#include "core/jobs/job_center.h"
#include "core/json/json.h"
#include "core/jobs/cancel.h"
#include "core/modpack/error.h"
#include "core/modpack/import.h"
#include "core/modpack/readiness.h"
#include "core/modpack/records.h"

namespace launcher_app::services {

struct PackChoice {
  std::string token;
  launcher_core::modpack::PackPreview preview;
  launcher_core::modpack::PackReadiness readiness;
  bool operator==(const PackChoice&) const = default;
};
ORVI_JSON_RECORD(PackChoice, "PackChoice",
                 ORVI_FIELD(token, "token", launcher_core::json::doc(" 一次性的令牌，确认导入时传回来")),
                 ORVI_FIELD(preview, "preview"),
                 ORVI_FIELD(readiness, "readiness", launcher_core::json::doc(" 还缺什么（游戏本体、加载器、Java）")))
constexpr std::string_view orvi_registry_module(const PackChoice*) { return "launcher_app_lib::game"; }
constexpr std::string_view orvi_registry_doc(const PackChoice*) { return " 选好整合包文件后给界面看的东西。"; }

// The plans of pack choices shown but not yet confirmed or dismissed, by token (memory only).
class PendingPacks {
 public:
  void put(const std::string& token, launcher_core::modpack::PackImportPlan plan);
  std::optional<launcher_core::modpack::PackImportPlan> take(const std::string& token);

 private:
  std::mutex mutex_;  // guards: plans_
  std::map<std::string, launcher_core::modpack::PackImportPlan> plans_;
};

// The plan of a pack file on disk (format detected, read, a CurseForge pack resolved). Blocking:
// every road that reads a pack file (the choice, the update previews, the online install after its
// download, the task center's retry of a pack-file import) goes through it. Reading that fails
// itself (it threw) answers "modpack.failed" ("读取整合包失败") with the failure's text as detail.
launcher_core::Result<launcher_core::modpack::PackImportPlan, AppError> read_local_pack(
    const AppState& state, const std::filesystem::path& path);
// The same on the command's blocking pool, where a stopping pool that drops the reading answers
// the same.
launcher_core::Result<launcher_core::modpack::PackImportPlan, AppError> read_local_pack(
    const CommandContext& ctx, const std::filesystem::path& path);

// The pack choice of a command: the pack read as above, the Javas scanned on the command's pool
// (a scan that fails itself finds nothing), the readiness worked out, the plan kept under a fresh
// token.
launcher_core::Result<PackChoice, AppError> prepare_pack_choice(const CommandContext& ctx, const std::filesystem::path& path);

// What the computer lacks for a game version (the online readiness check), the Javas scanned as
// above.
launcher_core::modpack::PackReadiness game_version_readiness(const CommandContext& ctx, const std::string& game_version);

// `modpack_import`: the kept plan of the token into the import job ("modpack.expired" when the
// token is unknown or used).
launcher_core::Result<std::string, AppError> modpack_import(AppState& state, const std::string& token,
                                                            const std::optional<std::string>& name);
// `modpack_discard`: drops the kept plan, if any.
void modpack_discard(AppState& state, const std::string& token);

// Registers the "modpack-import:file:<name>" job for a plan and runs it; the job id.
launcher_core::Result<std::string, AppError> modpack_import_start(AppState& state,
                                                                  launcher_core::modpack::PackImportPlan plan,
                                                                  const std::optional<std::string>& name);

// The stage folder of an import (the game folder's `.qorn-tmp`, or `instances/.qorn-tmp` when
// `instances` lies on a mount of its own), held open as the launcher's own for the whole job
// (fs/stage.h): the import works in it only through what was opened, so a link or a mount put there
// meanwhile receives nothing. A link, a mount point or anything but a folder there refuses the job
// before anything of the pack is put anywhere ("modpack.stage_taken"); a folder that cannot be made
// (a full disk, no permission) fails it with the import's own full-disk or file-operation text.
launcher_core::Result<std::shared_ptr<const launcher_core::fs::HeldStage>, AppError> hold_pack_stage(
    const std::filesystem::path& game_dir);

// The import body shared with the online install: Java, claim, the plan in `import-<key>` of the
// held `stage`. The new instance, the job's closing note when its baseline could not be written,
// and the work folder (its name in the stage, which stays held with it), removed by
// `finish_pack_job` once the job's end is on disk and before it is seen (the start-up reads the folder's note of the
// instance to settle a job a kill cut short). What a failure says names the stage's real path.
struct PackImportDone {
  launcher_core::instance::Instance instance;
  std::optional<std::string> note;
  std::shared_ptr<const launcher_core::fs::HeldStage> stage;
  std::filesystem::path work;
};
launcher_core::Result<PackImportDone, AppError> run_pack_import(AppState& state, launcher_core::jobs::JobHandle& job,
                                                                const launcher_core::modpack::PackImportPlan& plan,
                                                                const std::string& work_key,
                                                                const std::optional<std::string>& requested_name,
                                                                std::shared_ptr<const launcher_core::fs::HeldStage> stage);
// The game versions' look-up of pack work: the documents on disk, missing ones fetched (stopped by
// `cancel` when given).
launcher_core::modpack::VersionLookup pack_version_lookup(const AppState& state, const std::filesystem::path& game_dir,
                                                          std::optional<launcher_core::jobs::CancelToken> cancel = std::nullopt);

// The game-side steps an import or an update hands the core: the loader install (its installer
// run by `java_exe`), the version look-up and the game files, reporting to the job and stopped
// by its cancellation. While `quiet` is set and true their progress is not reported (the pack's
// own downloads have the job's progress then). `cancel` set: stopped by that token instead (the
// import's own, cancelled with the job's).
struct PackGameSteps {
  decltype(launcher_core::modpack::PackImportContext::install_loader) install_loader;
  decltype(launcher_core::modpack::PackImportContext::resolve_version) resolve_version;
  decltype(launcher_core::modpack::PackImportContext::install_game_files) install_game_files;
};
// A loader's installer works in the scratch folder it is given, which lies in the held `stage`
// (reached only through the hold, in the installer's Java too); `stage` outlives the steps.
PackGameSteps pack_game_steps(AppState& state, launcher_core::jobs::JobHandle& job, const std::filesystem::path& game_dir,
                              const std::filesystem::path& java_exe, const launcher_core::fs::HeldStage& stage,
                              std::shared_ptr<const std::atomic<bool>> quiet = nullptr,
                              std::optional<launcher_core::jobs::CancelToken> cancel = std::nullopt);

// Ends the job with the instance (its work folder removed once the end is saved, before the job
// reads succeeded), as cancelled, or failed with the error's message.
void finish_pack_job(AppState& state, launcher_core::jobs::JobHandle job,
                     const launcher_core::Result<PackImportDone, AppError>& result);
// Removes a work folder of pack work, which lies in `<game folder>/.qorn-tmp`: the removal stays in
// that game folder, and `stopping` (the quit) ends it between entries, leaving the rest to the
// start's sweep of `.qorn-tmp`. A failure is only logged.
void remove_work_folder(const std::filesystem::path& folder, const std::function<bool()>& stopping);
// The same for the folder `name` of a held stage: removed through what was opened, within it, and
// logged by its real path.
void remove_work_folder(const launcher_core::fs::HeldStage& stage, const std::filesystem::path& name,
                        const std::function<bool()>& stopping);

// The retry starter of pack-file imports (a setup step).
void register_modpack_starters(AppState& state);

}  // namespace launcher_app::services
