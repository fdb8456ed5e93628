// Updating an instance's modpack in the running application: the pack's other versions on its
// platform, the previews (a pack file the player picks, or a version fetched from the platform
// into `.qorn-tmp/pack-update-dl-<uuid>`, which then belongs to the preview) whose plans wait under one-time tokens (at most 12, memory only), discarding one, the
// update job "更新整合包" that applies a confirmed plan in `.qorn-tmp/pack-update-<uuid>` while it
// holds the instance's game directory turn and blocks launches and whole-instance changes, and the
// one-click rollback of the last update. At start, leftover update folders are removed and updates
// a crash interrupted are rolled back before commands are served.
#pragma once

#include <condition_variable>
#include <filesystem>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "app/error.h"
#include "app/registry/command.h"
#include "app/state.h"
#include "base/result.h"
#include "core/fs/set_aside.h"
#include "core/fs/stage.h"
#include "core/jobs/cancel.h"
#include "core/jobs/turns.h"
#include "core/json/json.h"
#include "core/modpack/records.h"
#include "core/modpack/update/plan.h"
#include "core/modpack/update/records.h"

namespace launcher_app::services {

struct PackUpdateChoice {
  std::string token;
  launcher_core::modpack::update::PackUpdatePreview preview;
  bool operator==(const PackUpdateChoice&) const = default;
};
ORVI_JSON_RECORD(PackUpdateChoice, "PackUpdateChoice",
                 ORVI_FIELD(token, "token", launcher_core::json::doc(" 一次性令牌，确认执行更新时传回")),
                 ORVI_FIELD(preview, "preview"))
constexpr std::string_view orvi_registry_module(const PackUpdateChoice*) { return "launcher_app_lib::pack_update"; }

struct PendingPackUpdate {
  launcher_core::modpack::update::PackUpdatePlan plan;
  std::optional<std::filesystem::path> staging_folder;  // a remote preview's download folder
};

// The plans of previews shown but not yet started or discarded, by token.
class PendingPackUpdates {
 public:
  static constexpr size_t kLimit = 12;
  // Stores under a fresh token; at the limit every earlier entry is dropped first and their
  // folders are returned for removal.
  std::string put(PendingPackUpdate entry, std::vector<std::filesystem::path>& dropped_folders);
  std::optional<PendingPackUpdate> take(const std::string& token);
  // The instance an entry updates, without taking it (a refused start keeps the preview).
  std::optional<std::string> instance_of(const std::string& token);
  // Puts a taken entry back under its token (its job could not start).
  void give_back(const std::string& token, PendingPackUpdate entry);

 private:
  std::mutex mutex_;  // guards: entries_
  std::map<std::string, PendingPackUpdate> entries_;
};

inline constexpr std::string_view kLinkedPackRefusal =
    "外部关联实例不能直接更新整合包，请先「复制成 Orvi 的实例」后再更新";

// The game folder's own work folder, held as the launcher's own for a pack update or its preview's
// download (fs/stage.h) in `held`: a link or a mount there refuses the work before anything is
// fetched or staged ("folder.stage_taken"); a folder that cannot be made (a full disk, no
// permission) fails it with the update's own full-disk or file-operation text. None once held.
std::optional<AppError> hold_update_stage(const std::filesystem::path& game_dir, launcher_core::fs::HeldStage& held);

// Keeps a planned update under a fresh token (at the limit the earlier entries are dropped and
// their folders removed in the background); the token and the preview for the interface.
launcher_core::Result<PackUpdateChoice, AppError> store_pending_pack_update(AppState& state, PendingPackUpdate entry);

// `modpack_update_versions`: the installable versions of the instance's pack on its platform.
launcher_core::Result<std::vector<launcher_core::modpack::PackVersion>, AppError> pack_update_versions(
    AppState& state, const std::string& instance_id);
// `modpack_update_preview_remote`: a version of the instance's own pack fetched and planned
// against it. A failed read or plan removes the download folder; a failed fetch leaves it to the
// start-up clean-up. The pack is read and planned on the command's blocking pool (a read that
// fails itself: read_local_pack's "modpack.failed").
launcher_core::Result<PackUpdateChoice, AppError> preview_remote_update(const CommandContext& ctx,
                                                                        const std::string& instance_id,
                                                                        const std::string& version_id);
// `modpack_update_preview_file`: none when the player closed the file dialog. The dialog, the read
// and the plan on the command's blocking pool, as above.
launcher_core::Result<std::optional<PackUpdateChoice>, AppError> preview_update_from_file(const CommandContext& ctx,
                                                                                          const std::string& instance_id);
// `modpack_update_discard`.
void discard_pack_update(AppState& state, const std::string& token);
// `modpack_update_start`: the job id.
launcher_core::Result<std::string, AppError> start_pack_update(AppState& state, const std::string& token,
                                                               const launcher_core::modpack::update::PackUpdateOptions& options);
// `modpack_update_rollback`.
launcher_core::Result<launcher_core::modpack::update::PackRollbackOutcome, AppError> rollback_pack_update(
    AppState& state, const std::string& instance_id);

// The instances whose pack update a crash cut off, from the start until each is settled: a launch
// of one of them waits for its settle.
class PendingPackSettles {
 public:
  void add(const std::string& instance_id);
  void settled(const std::string& instance_id);
  // Whether `instance_id` is still to be settled (answers at once).
  bool pending(const std::string& instance_id);
  // Blocks while `instance_id` is still to be settled and `stop` has not fired; whether it is settled.
  bool wait(const std::string& instance_id, const launcher_core::jobs::CancelToken& stop);

 private:
  std::mutex mutex_;  // guards: ids_
  std::condition_variable changed_;
  std::set<std::string> ids_;
};

// The start-up step, in two halves. While the state is built: the instances a crash left with an
// unfinished update are found, each one's turn taken (so nothing reaches its files first) and
// marked in `PendingPackSettles`. Then in the background: each is undone and let go in turn; a
// quit stops the undo between files and leaves the rest for the next start.
struct UnsettledPackUpdate {
  std::filesystem::path instance_dir;
  launcher_core::jobs::TurnGuard turn;
};
std::vector<UnsettledPackUpdate> hold_unsettled_pack_updates(AppState& state, const std::filesystem::path& game_dir);
void settle_pack_updates_at_start(AppState& state, const std::filesystem::path& game_dir,
                                  std::vector<UnsettledPackUpdate> unsettled);
// Whether the instance's settle is still to come (answers at once), and a launch's wait for it
// (none pending: at once); false when `stop` ended the wait first.
bool pack_settle_pending(AppState& state, const std::string& instance_id);
bool await_pack_settle(AppState& state, const std::string& instance_id, const launcher_core::jobs::CancelToken& stop);
// The start's quick half of the clean-up: the leftover `.qorn-tmp/packs` and
// `.qorn-tmp/pack-update-*` folders are set aside (core/fs/set_aside.h; the store's `.staging` is
// the content module's); returns the trees to delete in the background, with those an earlier run
// set aside in `.qorn-tmp` and left (each logged as the kind of folder it was). Nothing when
// `.qorn-tmp` is a link.
std::vector<launcher_core::fs::SetAsideTree> set_aside_pack_update_leftovers(const std::filesystem::path& game_dir);

}  // namespace launcher_app::services
