// The content library's application side: the content service (one lock per instance around its
// locks, history and timeline; one per content store around its identity cache; the notes of the
// start-up recovery), the command errors of content changes, and the frame every content command
// runs in: the instance's folders, the running-game guard, the game directory's turn and the jobs
// that block a change. Core logic lives in core/content; this layer only finds, guards and maps.
#pragma once

#include <condition_variable>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/error.h"
#include "app/state.h"
#include "base/result.h"
#include "core/content/identify/identity_index.h"
#include "core/content/identity.h"
#include "core/content/journal.h"
#include "core/content/listing.h"
#include "core/content/records.h"
#include "core/jobs/claims.h"
#include "core/jobs/turns.h"

namespace launcher_app::services {

// One unfinished content change the start-up recovery rolled back, or could not roll back.
struct RecoveryNote {
  std::string instance_id;
  std::string instance_name;
  std::string summary;  // the journal's summary; empty when the rollback failed
  bool ok = false;
  std::optional<std::string> message;  // why it failed; null when ok
  std::optional<launcher_core::LocalText> message_text;  // its wording by the error's code and values
  std::optional<launcher_core::content::ChangeWhat> what;  // what the change did; none from an older journal
  bool operator==(const RecoveryNote&) const = default;
};
ORVI_JSON_RECORD(RecoveryNote, "RecoveryNote", ORVI_FIELD(instance_id, "instanceId"),
                 ORVI_FIELD(instance_name, "instanceName"),
                 ORVI_FIELD(summary, "summary", launcher_core::json::doc(" 那次在做什么（「更新 Sodium 等 3 项」）")),
                 ORVI_FIELD(ok, "ok", launcher_core::json::doc(" 退回去了；没退回去时 `message` 说为什么（改这个实例之前、启动之前、下次打开都会再试）")),
                 ORVI_FIELD(message, "message"),
                 ORVI_FIELD(message_text, "messageText", launcher_core::json::kDefault | launcher_core::json::kNullAsDefault,
                            launcher_core::json::doc(" `message` 按错误码和参数措辞，界面用玩家的语言显示")),
                 ORVI_FIELD(what, "what", launcher_core::json::kDefault | launcher_core::json::kNullAsDefault,
                            launcher_core::json::doc(" 那次改动做了什么，界面按玩家的语言措辞；旧日志里没有时是 null，界面用 `summary`")))
constexpr std::string_view orvi_registry_module(const RecoveryNote*) { return "launcher_app_lib::recovery"; }
constexpr std::string_view orvi_registry_doc(const RecoveryNote*) {
  return " 退回了（或者没退回去）的一次改动，给界面弹提示";
}

class ContentService {
 public:
  // The lock of an instance's locks, history and timeline files (made on first use, kept).
  std::shared_ptr<std::mutex> instance_lock(std::string_view instance_id);
  // The lock of a content store's identity cache (keyed by the store folder as given).
  std::shared_ptr<std::mutex> identity_lock(const std::filesystem::path& store);
  // The store's identity cache for one operation: its file hashes serve every capture of the
  // operation, so a file unchanged since it was last seen is not read again.
  launcher_core::content::IdentityCache load_identities(const std::filesystem::path& store);
  // Keeps what the operation learned: merged into the file as it is now, under the store's lock.
  // Nothing is written when nothing was learned; a failure is logged ("保存识别缓存失败").
  void save_identities(launcher_core::content::IdentityCache& cache, const std::filesystem::path& store);

  // The identity index of the store's identity.json, rebuilt when the store or the file's time
  // changes; handles stay valid after a rebuild.
  std::shared_ptr<const launcher_core::content::identify::IdentityIndex> identity_index(
      const std::filesystem::path& store) {
    return identity_index_.get(store);
  }

  // The start-up recovery: `begin_recovery` before it is spawned, `add_recovered` for each note,
  // `end_recovery` when it ends (however it ends).
  void begin_recovery();
  void add_recovered(RecoveryNote note);
  void end_recovery();
  // Waits for a recovery still running, then takes every note (later calls get the newer ones).
  std::vector<RecoveryNote> take_recovered();

 private:
  std::mutex locks_mutex_;  // guards: instance_locks_, identity_locks_
  std::map<std::string, std::shared_ptr<std::mutex>, std::less<>> instance_locks_;
  std::map<std::string, std::shared_ptr<std::mutex>, std::less<>> identity_locks_;
  launcher_core::content::identify::IdentityIndexSlot identity_index_;  // guards itself
  std::mutex notes_mutex_;  // guards: notes_, recovering_
  std::condition_variable notes_done_;
  std::vector<RecoveryNote> notes_;
  bool recovering_ = false;
};

// The state's service (made and kept on first use when the module did not put one).
std::shared_ptr<ContentService> content(AppState& state);

// The command error of a content error: "network.failed", "curseforge.no_key", "curseforge.denied",
// "curseforge.failed", "content.no_version", "content.needs_loader", "content.reverted",
// "content.not_reverted", "content.pending", else "content.failed"; the message is the error's
// Chinese text. A "content.failed" the error words (`ContentError::wording`) carries its values
// and the form of the text as "context". Logs "命令失败".
AppError app_error_from_content_error(const launcher_core::content::ContentError& e);
// The same for the failure of an install plan, except that a file it cannot read is
// "content.file_failed" with the path.
AppError app_error_from_plan_error(const launcher_core::content::ContentError& e);
ErrorChain to_error_chain(const launcher_core::content::ContentError& e);

// An instance's game folder (a linked instance's folder as stored, else instances/<id>), the
// content store of the current game directory, and the instance's home (always instances/<id>),
// whose `Orvi` holds its content index, locks, history, journal, snapshot and timeline: nothing of
// the launcher's is written into another launcher's folder.
struct InstanceFolders {
  std::filesystem::path game_dir;
  std::filesystem::path store_dir;
  std::filesystem::path home_dir;
  launcher_core::content::ContentPaths paths() const { return {game_dir, store_dir, home_dir}; }
};
// The content paths of an instance of `game_root` that plays in `game_dir` (none for an id that
// is not one safe folder name).
std::optional<launcher_core::content::ContentPaths> instance_content_paths(const std::filesystem::path& game_root,
                                                                           std::string_view instance_id,
                                                                           const std::filesystem::path& game_dir);
launcher_core::Result<InstanceFolders, AppError> resolve_instance_game_dir(const AppState& state,
                                                                            std::string_view instance_id);
// Whether a game runs in the instance's game folder (an unknown instance: false).
bool instance_game_running(const AppState& state, std::string_view instance_id);
// The running job whose claim keeps the instance's content (or its game folder's) from changing
// for its whole run (an export); content jobs hold it only under the turn.
std::optional<launcher_core::jobs::BusyHolder> content_claim_holder(const AppState& state, std::string_view instance_id,
                                                                     const std::filesystem::path& game_dir);
// The refusal naming that job: "instance.busy", "这个实例正在导出，等它做完再改…".
AppError content_claim_refusal(const launcher_core::jobs::BusyHolder& holder, std::string_view verb);

// "content.game_running" and "instance.busy" as the content commands say them.
AppError content_game_running_error();
AppError content_busy_error();

// The frame of an immediate change: the game must not run, no running job may claim the
// instance's content (an export: refused naming it), the turn is taken without waiting
// (except while the folder's launch finishes its work after play: the game has just ended, and the
// change waits for that short work), then the folders. The turn is held as long as the returned
// value lives. Both frames may wait: call them off the async pool (`run_blocking`).
struct HeldInstance {
  InstanceFolders folders;
  launcher_core::jobs::TurnGuard turn;
};
launcher_core::Result<HeldInstance, AppError> hold_instance_for_change(const AppState& state,
                                                                       std::string_view instance_id);
// The frame of enabling or disabling one item: as above, but a turn held by a short operation
// is waited for (one held by a running job of the instance or its folder is refused), and the
// game is checked again once it is taken.
launcher_core::Result<HeldInstance, AppError> wait_instance_for_change(const AppState& state,
                                                                       std::string_view instance_id);

// Rolls back an unfinished change of the instance before it is touched (the caller holds the
// turn): success when there was none or it was undone.
launcher_core::Status<AppError> recover_instance_before_change(const InstanceFolders& folders);
// The same before a launch; a change that was rolled back is logged with the instance and the
// change's summary.
launcher_core::Status<AppError> recover_instance_before_launch(const InstanceFolders& folders, std::string_view instance_id);
// Keeps the state before a change when the instance has no snapshot yet, so the one-click way
// back exists from the first change on. Never fails (a failure is logged). Blocking; the caller
// holds the turn and the instance's lock. `hashes`: the identity cache's file hashes.
void snapshot_instance_before_change(const InstanceFolders& folders, launcher_core::content::FileHashes& hashes);
void snapshot_instance_before_change(const InstanceFolders& folders);

}  // namespace launcher_app::services
