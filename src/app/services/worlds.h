// The application side of worlds and their backups: the worlds service (one lock per game
// directory around the covers and notes files), where an instance's backups live under the
// backup-folder setting, the guards of the backup commands (a running game, a running backup or
// restore, a busy game directory, each refused at once), the backup and restore jobs (one live job
// per world under the key "backup:<instance>:<folder>", each waiting for its game directory's turn
// before it touches a file), the settling of an interrupted restore (at start, before a launch),
// and the command errors of backup errors. Core logic lives in core/saves.
#pragma once

#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "app/error.h"
#include "app/state.h"
#include "base/result.h"
#include "core/fs/own_work.h"
#include "core/jobs/turns.h"
#include "core/saves/backup_index.h"
#include "core/saves/events.h"

namespace launcher_app::services {

class WorldsService {
 public:
  // The lock of a game directory's covers and notes files (made on first use, kept).
  std::shared_ptr<std::mutex> files_lock(const std::filesystem::path& game_dir);

 private:
  std::mutex mutex_;  // guards: locks_
  std::map<std::filesystem::path, std::shared_ptr<std::mutex>> locks_;
};

// The state's service (made and kept on first use when the module did not put one).
std::shared_ptr<WorldsService> worlds(AppState& state);

// Large-world questions on their way to the interface. The interface listens for them exactly when
// it listens for shortcut starts (it takes those with `shortcut_take` once its event listeners are
// in place, and stops while it is released during a game); a question raised meanwhile waits here.
class BackupPrompts {
 public:
  // Emits the question now when the interface listens (after any still waiting), else queues it.
  void offer(const AppState& state, launcher_core::saves::BackupAsk ask);
  // Emits every waiting question, oldest first.
  void replay(const AppState& state);
  size_t waiting();

 private:
  void send_waiting_locked(const AppState& state);
  std::mutex mutex_;  // guards: queue_ (held while emitting, so questions leave in the order raised)
  std::vector<launcher_core::saves::BackupAsk> queue_;
};
std::shared_ptr<BackupPrompts> backup_prompts(AppState& state);
void offer_backup_ask(AppState& state, launcher_core::saves::BackupAsk ask);
// For the interface's `shortcut_take` (and a failed release): the questions that waited go out.
void replay_backup_prompts(AppState& state);

// "world.not_found", "backup.not_found", "job.cancelled" (no log), "backup.unstorable" and
// "backup.incomplete" (detail: the file), "backup.no_space", "backup.holds_mount" (with the mount
// point's path), "backup.damaged", "backup.file_failed" (with the path) or "backup.failed". A backup found damaged while it was being made is worded as
// such ("backup.damaged" in its "made" form), never as a refused restore.
enum class BackupWork { Other, Make };
AppError app_error_from_backup_error(const launcher_core::saves::BackupError& e, BackupWork work = BackupWork::Other);

// "backup.game_running" while a game runs in the instance's game directory.
launcher_core::Status<AppError> check_game_not_running(const AppState& state, std::string_view instance_id);
// "backup.busy" while a backup or restore job runs (a paused one does not count).
launcher_core::Status<AppError> check_no_backup_job(const AppState& state);
// The turns of these directories, taken in order without waiting; "backup.busy" (all given back)
// when one is held.
launcher_core::Result<std::vector<launcher_core::jobs::TurnGuard>, AppError> try_take_game_dir_turns(
    const AppState& state, const std::vector<std::filesystem::path>& dirs);

// The backup root of a game directory under the present backup-folder setting.
std::filesystem::path backup_root_for(const AppState& state, const std::filesystem::path& game_dir);
// "backup.dir_inside" for a backup folder inside an instance's game directory or the present
// backup folder: backups would be moved into themselves or backed up with the worlds.
launcher_core::Status<AppError> check_backup_dir_allowed(const AppState& state, const std::filesystem::path& folder);
// The two folders are one (links and "." or ".." resolved where they exist).
bool same_backup_dir(const std::filesystem::path& a, const std::filesystem::path& b);
struct BackupLocation {
  std::filesystem::path game_dir;
  std::filesystem::path root;
};
launcher_core::Result<BackupLocation, AppError> backup_location(const AppState& state, std::string_view instance_id);

// The game directories of every instance of a game root: canonical, each once, in path order;
// instances whose folder cannot be resolved are left out.
std::vector<std::filesystem::path> instance_game_dirs(const std::filesystem::path& game_root);

// Starts a backup or a restore job of one world; returns its id. "job.already_running" while the
// world has a live one; the instance errors when the instance cannot be found.
launcher_core::Result<std::string, AppError> start_backup_job(AppState& state, const std::string& instance_id,
                                                             const std::string& folder,
                                                             launcher_core::saves::BackupReason reason);
launcher_core::Result<std::string, AppError> start_restore_job(AppState& state, const std::string& instance_id,
                                                              const std::string& folder, const std::string& backup_id);

// An automatic backup that could not be made or even decided on (a file name a backup cannot
// keep, an unreadable world) is shown as it is for a backup the player asks for: a failed backup
// job of that world, titled as automatic, with the error's words. Nothing for a cancel, or while
// a job of that world runs.
void report_automatic_backup_failure(AppState& state, const std::string& instance_id,
                                     const std::filesystem::path& game_dir, const std::string& folder,
                                     const launcher_core::saves::BackupError& error);

// The automatic backup after play of one world the play changed: a backup job when the world
// needs one (it drops the world from the owed note once made), its player asked for a large one,
// a failed automatic backup shown when it cannot be decided; the owed note loses the world unless
// a job took it.
void back_up_played_world(AppState& state, const std::string& instance_id, const std::filesystem::path& game_dir,
                          const std::string& folder);
// At start: the after-play backups an earlier run still owed (cut by a kill or a quit) are made
// now, or dropped when automatic backups are off or the note names no instance of its folder.
// Only worlds that are there are owed (the others leave the note without a word); a quit ends
// the work between two worlds, what is left staying owed.
void make_owed_backups(AppState& state);

// Settles a restore that was cut off in this game directory; nothing to do without its marker.
// `finished_folder` and `stopping` as for recover_from_restore_marker. Quick whatever the worlds
// hold: the work folders it renames aside are removed in the background, holding nothing. A
// settling that fails itself (it threw; the step "world-restore-recovery") is answered as
// backup.failed "处理上次中断的世界恢复失败" with the thrown text as detail.
launcher_core::Status<AppError> recover_interrupted_restore(AppState& state, const std::filesystem::path& game_dir,
                                                            std::string* finished_folder = nullptr,
                                                            const std::function<bool()>& stopping = {});
// The start-up half, over every instance game directory in path order: one with a restore marker,
// or with a backup, restore, world drop or map install job the last run stopped in the middle of,
// waits for its turn and
// its cut-off restore is settled; the others are only tidied, and only when their turn is free at
// once. Tidying (under the turn) sweeps what a stopped backup left and moves backups kept under
// the folder's old key (`adopt_link_named_backups_of`). A failure is logged and only affects its
// directory. A cut-off backup or restore job whose work is done after this reads succeeded, and so
// does a cut-off world drop or map install noted in its instance (its last world whole, about to get
// its name) whose saves holds no incoming world any more: its world has its name. The
// launcher's own leftovers in each saves folder (what restores set aside, incoming worlds an hour
// old) are removed in the background afterwards, under no turn.
// The kind of the launcher's own work an incoming world is, placed in the saves folders of the
// instances of the current game folder (core/fs/own_work.h); the worlds module registers it.
launcher_core::fs::OwnKind own_incoming_world_kind(AppState& state);
// The same for a dropped data pack's or schematic's incoming copy (content/archives/copy.h).
launcher_core::fs::OwnKind own_dropped_file_kind(AppState& state);
void recover_interrupted_restores(AppState& state);
// Every instance's game directory, resolved (each once, in path order), with the spellings its
// instances reach it by. Blocking.
std::map<std::filesystem::path, std::set<std::filesystem::path>> game_dirs_with_spellings(
    const std::filesystem::path& game_root);
// With a custom backup folder set: the backups each instance reached through a link kept under the
// key it had before keys named the folder itself move to its own key (logged; failures too). The
// caller holds the turns of the game directories.
void adopt_link_named_backups_of(const AppState& state, const std::filesystem::path& game_root);
void adopt_link_named_backups_logged(const std::filesystem::path& custom_dir, const std::filesystem::path& game_dir);

}  // namespace launcher_app::services
