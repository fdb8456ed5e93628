// The world and backup commands: the worlds of an instance, a world's backups (list, back up now,
// restore, delete), the answer to the large-world question, the space all backups take and
// clearing them, where backups are kept (backup_dir.h), world notes (notes.h) and a world's
// background and automatic covers (covers.h). Backups and
// restores run as jobs (app/services/worlds.h); the commands that change backups directly refuse
// at once while a game directory's turn is held. File work runs on the blocking pool.
#include <algorithm>
#include <cmath>
#include <limits>
#include <map>
#include <compare>
#include <optional>
#include <string>
#include <vector>

#include "app/commands/worlds/backup_dir.h"
#include "app/commands/worlds/covers.h"
#include "app/commands/worlds/notes.h"
#include "app/commands/worlds/records.h"
#include "app/commands/worlds/recent.h"
#include "app/commands/worlds/screenshots.h"
#include "app/commands/worlds/share.h"
#include "app/commands/worlds/views.h"
#include "app/error.h"
#include "app/logging.h"
#include "app/registry/command.h"
#include "app/registry/describe_std.h"
#include "app/services/content.h"
#include "app/services/images.h"
#include "app/services/instances.h"
#include "app/services/start_tasks.h"
#include "app/services/worlds.h"
#include "app/state.h"
#include "core/auth/accounts.h"
#include "core/instance/config.h"
#include "core/saves/backup_create.h"
#include "core/saves/world_list.h"
#include "platform/opener.h"

namespace launcher_app::commands::worlds {

namespace sv = launcher_core::saves;
using launcher_core::err;
using launcher_core::Result;
using launcher_core::Unit;
using registry::ExecMode;
using registry::make_command;

namespace {

constexpr std::string_view kBackupsLog = "launcher_app_lib::backups";

// Caps a count instead of letting the cast wrap: 4294967296 becomes 4294967295, where a bare cast
// would give 0.
uint32_t clamp_count(uint64_t n) {
  return static_cast<uint32_t>(std::min<uint64_t>(n, std::numeric_limits<uint32_t>::max()));
}

// Loads the instance once for its configuration, which holds the game version, and once for its
// directory, which the scan needs. A failure of either ends the command before any world is read.
Result<WorldList, AppError> worlds_list(CommandContext& ctx, const std::string& instance_id) {
  ORVI_TRY(config, services::load_instance_or_app_error(ctx.state, instance_id));
  ORVI_TRY(game_dir, services::load_instance_and_dir_or_app_error(ctx.state, instance_id));
  const std::string player = player_uuid(ctx.state);
  auto details = ctx.run_blocking([&] { return sv::list_world_details(game_dir, player); });
  WorldList out;
  // Worked out once from the game version, because the answer is the same for every world of the
  // instance.
  out.quick_play = sv::supports_quick_play(config.game_version);
  for (const auto& d : details) out.worlds.push_back(world_view_of(ctx.state, d));
  return out;
}

// Reads the index kept under the backup root and takes no turn, so a list can be shown while
// another command holds the directory.
Result<std::vector<sv::BackupInfo>, AppError> backups_list(CommandContext& ctx, const std::string& instance_id,
                                                           const std::string& folder) {
  ORVI_TRY(where, services::backup_location(ctx.state, instance_id));
  const auto index = sv::load_world_index(where.root);
  auto entry = index.find(folder);
  // A folder the index does not know gives an empty list, not an error, so a world that was never
  // backed up needs no special handling.
  if (entry == index.end()) return std::vector<sv::BackupInfo>{};
  // The indexed entries pass through existing_backups together with the root and folder, so the
  // answer is what that call returns and not the raw index.
  return sv::existing_backups(entry->second.entries, where.root, folder);
}

// Returns the job's id once the job is started, not when the backup is finished; success here says
// nothing yet about the archive. The instance's game must not be running.
Result<std::string, AppError> backups_create(CommandContext& ctx, const std::string& instance_id, const std::string& folder) {
  ORVI_TRY(idle, services::check_game_not_running(ctx.state, instance_id));
  (void)idle;
  return services::start_backup_job(ctx.state, instance_id, folder, sv::BackupReason::Manual);
}

// Refuses while this instance's game runs, since restoring replaces the world folder the game
// would be using. As with backups_create, the returned id names a job that may still be at work.
Result<std::string, AppError> backups_restore(CommandContext& ctx, const std::string& instance_id,
                                              const std::string& folder, const std::string& backup_id) {
  ORVI_TRY(idle, services::check_game_not_running(ctx.state, instance_id));
  (void)idle;
  return services::start_restore_job(ctx.state, instance_id, folder, backup_id);
}

Result<Unit, AppError> backups_delete(CommandContext& ctx, const std::string& instance_id, const std::string& folder,
                                      const std::string& backup_id) {
  ORVI_TRY(game_dir, services::load_instance_and_dir_or_app_error(ctx.state, instance_id));
  // The turn is taken before the backup root is looked up. move_backups changes the location while
  // holding these turns, so the root cannot move between the lookup and the delete.
  ORVI_TRY(turns, services::try_take_game_dir_turns(ctx.state, {game_dir}));
  const auto root = services::backup_root_for(ctx.state, game_dir);
  if (auto deleted = sv::delete_backup(root, folder, backup_id); !deleted)
    return err(services::app_error_from_backup_error(deleted.error()));
  return Unit{};
}

// Shows one backup's archive in the file manager: the desktop has no portable way to select a
// file, so the folder holding it opens.
Result<Unit, AppError> backups_reveal(CommandContext& ctx, const std::string& instance_id, const std::string& folder,
                                      const std::string& backup_id) {
  ORVI_TRY(location, services::backup_location(ctx.state, instance_id));
  auto zip = sv::backup_zip_path(location.root, folder, backup_id);
  if (!zip) return err(services::app_error_from_backup_error(zip.error()));
  std::error_code ec;
  // Without this check a deleted archive would still open its folder, and the player would look
  // for a file that is not there.
  if (!std::filesystem::is_regular_file(*zip, ec))
    return err(services::app_error_from_backup_error(sv::BackupError::backup_not_found()));
  const auto file = std::filesystem::absolute(*zip, ec);
  // Gathers the failure of either step, making the path absolute or opening the folder, so both
  // leave through the one error below with their text as detail.
  std::string problem = ec ? ec.message() : std::string();
  if (problem.empty()) {
    if (auto opened = launcher_platform::opener::open_path(file.parent_path()); !opened) problem = opened.error();
  }
  if (!problem.empty())
    return err(AppError::make("backup.reveal_failed", "打不开备份所在的文件夹").with_detail(problem));
  return Unit{};
}

// Stores the player's answer for a large world and, on yes, starts a backup straight away. An id
// in the result names that job; an empty optional means the answer was stored and no job was
// started.
Result<std::optional<std::string>, AppError> backups_decide(CommandContext& ctx, const std::string& instance_id,
                                                            const std::string& folder, bool yes) {
  ORVI_TRY(game_dir, services::load_instance_and_dir_or_app_error(ctx.state, instance_id));
  {
    // The turn lasts to the end of this inner block, so it is released before start_backup_job is
    // called below. Widening the block would keep the directory taken while the job is being
    // started.
    ORVI_TRY(turns, services::try_take_game_dir_turns(ctx.state, {game_dir}));
    const auto root = services::backup_root_for(ctx.state, game_dir);
    // The world is checked before anything is written, so no answer is recorded for a folder that
    // fails the check.
    if (auto checked = sv::world_dir_checked(game_dir, folder); !checked)
      return err(services::app_error_from_backup_error(checked.error()));
    if (auto saved = sv::record_auto_large(root, folder, yes); !saved)
      return err(services::app_error_from_backup_error(saved.error()));
  }
  log_info(kBackupsLog, "大世界要不要自动备份",
           {{"instance", instance_id}, {"folder", folder}, {"auto", yes ? "true" : "false"}});
  // A yes given while the game runs is still remembered, but no backup starts now. For example,
  // yes with the game open stores true and returns empty, and yes with it closed stores true and
  // returns an id.
  if (!yes || services::instance_game_running(ctx.state, instance_id)) return std::optional<std::string>{};
  ORVI_TRY(id, services::start_backup_job(ctx.state, instance_id, folder, sv::BackupReason::AfterPlay));
  return std::optional<std::string>(std::move(id));
}

// Adds up the usage of each instance directory without taking turns, so the figures can lag behind
// a backup being written at that moment.
Result<BackupUsage, AppError> backups_usage(CommandContext& ctx) {
  const auto game_root = services::current_game_dir(ctx.state);
  auto totals = ctx.run_blocking([&] {
    sv::BackupUsage sum;
    for (const auto& dir : services::instance_game_dirs(game_root)) {
      const auto one = sv::backup_usage(services::backup_root_for(ctx.state, dir));
      sum.bytes += one.bytes;
      sum.count += one.count;
    }
    return sum;
  });
  return BackupUsage{static_cast<double>(totals.bytes), clamp_count(totals.count)};
}

Result<double, AppError> backups_clear(CommandContext& ctx) {
  // Checked before the turns are requested, so a running backup or restore is reported through
  // this check's own error.
  ORVI_TRY(idle, services::check_no_backup_job(ctx.state));
  (void)idle;
  const auto dirs = services::instance_game_dirs(services::current_game_dir(ctx.state));
  // Turns for the whole list are taken up front, so a directory in use stops the command before
  // the first backup is deleted.
  ORVI_TRY(turns, services::try_take_game_dir_turns(ctx.state, dirs));
  // Fetched before the blocking work and passed to every clear_backups call, which lets the
  // clearing take the launcher's quitting into account.
  const auto stopping = services::quitting(ctx.state);
  auto freed = ctx.run_blocking([&]() -> Result<uint64_t, sv::BackupError> {
    uint64_t total = 0;
    for (const auto& dir : dirs) {
      auto cleared = sv::clear_backups(services::backup_root_for(ctx.state, dir), stopping);
      // The first failure ends the loop and the sum so far is dropped. With three directories and
      // a failure in the second, the first stays cleared, the third is untouched and the caller
      // gets the error.
      if (!cleared) return err(cleared.error());
      total += cleared->bytes;
    }
    return total;
  });
  // Gives the directories back as soon as the file work ends, on success and failure alike, before
  // the outcome is turned into an error or logged.
  turns.clear();
  if (!freed) return err(services::app_error_from_backup_error(freed.error()));
  log_info(kBackupsLog, "删掉了所有世界备份", {{"freed", std::to_string(*freed)}});
  return static_cast<double>(*freed);
}

}  // namespace

// Argument names are matched to handler parameters by position after the context, which is why
// "auto" can feed a parameter called `yes`. Keep both orders in step when adding an argument.
// Scans and bulk deletes are registered as Task; the Inline commands do small file work or just
// start a job.
void register_commands(registry::CommandRegistry& reg) {
  reg.add(registry::fails_as("worlds.failed", "读取存档失败", make_command("worlds_list", ExecMode::Task, {"instance_id"},
                       " 一个实例里的单人世界（读 `level.dat`、游玩统计、截图），最近玩过的在前。", &worlds_list)));
  reg.add(make_command("backups_list", ExecMode::Inline, {"instance_id", "folder"}, " 一个世界的备份，新的在前",
                       &backups_list));
  reg.add(make_command("backups_create", ExecMode::Inline, {"instance_id", "folder"},
                       " 现在备份一份（后台任务），返回任务 ID", &backups_create));
  reg.add(make_command("backups_restore", ExecMode::Inline, {"instance_id", "folder", "backup_id"},
                       " 恢复到某一份备份（后台任务：先把现在的世界备一份，再换上去），返回任务 ID", &backups_restore));
  reg.add(make_command("backups_delete", ExecMode::Inline, {"instance_id", "folder", "backup_id"}, " 删一份备份",
                       &backups_delete));
  reg.add(make_command("backups_reveal", ExecMode::Inline, {"instance_id", "folder", "backup_id"},
                       " 在资源管理器里选中这份备份", &backups_reveal));
  reg.add(make_command("backups_decide", ExecMode::Inline, {"instance_id", "folder", "auto"},
                       " 用户对大世界的回答：`auto` 为真时记住「要自动备份」并马上备一份（返回任务 ID）", &backups_decide));
  reg.add(registry::fails_as("backup.failed", "统计备份占用失败", "usage", make_command("backups_usage", ExecMode::Task, {}, " 所有实例的世界备份一共占多少（设置里显示）",
                       &backups_usage)));
  reg.add(registry::fails_as("backup.failed", "删除备份失败", "clear", make_command("backups_clear", ExecMode::Task, {},
                       " 删掉所有实例的世界备份，返回腾出了多少字节。正在备份、恢复的时候不让删", &backups_clear)));
  register_backup_dir_commands(reg);
  register_notes_commands(reg);
  register_background_commands(reg);
  register_auto_cover_commands(reg);
  register_recent_commands(reg);
  register_folder_commands(reg);
  register_share_commands(reg);
}

}  // namespace launcher_app::commands::worlds
