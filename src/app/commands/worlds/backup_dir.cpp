/*
 * Reports where world backups are kept and moves them between the instances' own default places
 * and one folder the player chooses. Both changing commands run the same guards, then give a
 * source and a target to move_backups, where an empty root stands for the default place. That
 * function takes the game directory turns, moves the files, then saves the setting, and swaps
 * source and target to undo the move if saving fails. The saved setting is the shared state: it is
 * read before a move to find the source and again afterwards to build the answer.
 */
#include "app/commands/worlds/backup_dir.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "app/commands/worlds/records.h"
#include "app/error.h"
#include "app/logging.h"
#include "app/registry/describe_std.h"
#include "app/services/dialogs.h"
#include "app/services/instances.h"
#include "app/services/worlds.h"
#include "app/state.h"
#include "base/clock.h"
#include "core/config/settings_store.h"
#include "core/fs/json_read.h"
#include "core/saves/backup_dir.h"

namespace launcher_app::commands::worlds {

namespace bdsaves = launcher_core::saves;
using launcher_core::err;
using launcher_core::Result;
using registry::ExecMode;
using registry::make_command;

namespace {

constexpr std::string_view kBackupDirLog = "launcher_app_lib::backups";
using OptionalRoot = std::optional<std::filesystem::path>;

// Derives `custom` from `path`, so the two cannot disagree. With no settings store, or with no
// folder set, the path stays empty and the answer describes the default location.
BackupDirInfo backup_dir_info_of(const AppState& state) {
  BackupDirInfo info;
  if (state.settings) info.path = state.settings->snapshot().worlds.backup_dir;
  info.custom = info.path.has_value();
  return info;
}

// The guards of both moves: no game running anywhere, no backup or restore job.
launcher_core::Status<AppError> check_backups_may_move(const AppState& state) {
  // The game check comes first, so its message is the one shown when a backup job is active as
  // well.
  if (services::any_game_running(state))
    return err(AppError::make("backup.game_running", "请先退出正在运行的游戏，再更改世界备份目录"));
  return services::check_no_backup_job(state);
}

// Writes "ok" into `probe` and deletes it again (a failed delete is ignored).
launcher_core::Status<std::string> backup_dir_write_probe(const std::filesystem::path& probe) {
  // Mode "wb" creates the file or empties an existing one, which is why the caller builds a probe
  // name that carries the current time.
  std::FILE* f = std::fopen(probe.c_str(), "wb");
  if (!f) return err(std::error_code(errno, std::generic_category()).message());
  // With an item size of 1, fwrite returns the number of bytes taken, so anything below 2 is a
  // short write.
  const bool written = std::fwrite("ok", 1, 2, f) == 2;
  const int saved_errno = errno;
  // The two bytes may still sit in the stream's buffer until fclose flushes them, so a full disk
  // can show up here first. That is why the result of the close counts as well as that of the
  // write.
  const bool closed = std::fclose(f) == 0;
  std::error_code ignored;
  std::filesystem::remove(probe, ignored);
  if (!written || !closed) return err(std::error_code(saved_errno, std::generic_category()).message());
  return launcher_core::ok_unit();
}

// Moves every instance's backups, holding their game directories; on a failed save of the
// setting the files go back where they were.
Result<BackupDirChangeResult, AppError> move_backups(CommandContext& ctx, const OptionalRoot& from,
                                                     const OptionalRoot& to) {
  const auto dirs = services::instance_game_dirs(services::current_game_dir(ctx.state));
  // Held until the function returns, so the turns cover the move, the saving of the setting and
  // the move back. If they cannot be had, the function ends here with no file touched.
  ORVI_TRY(turns, services::try_take_game_dir_turns(ctx.state, dirs));
  auto moved = ctx.run_blocking([&] {
    // Backups a linked folder kept under its old key move with the others.
    services::adopt_link_named_backups_of(ctx.state, services::current_game_dir(ctx.state));
    return bdsaves::move_backup_tree(dirs, from, to);
  });
  // The setting has not been changed at this point, so a failed move leaves it naming the old
  // location.
  if (!moved) return err(services::app_error_from_backup_error(moved.error()));
  if (ctx.state.settings) {
    auto saved = ctx.state.settings->update([&](launcher_core::config::Settings& s) {
      // An empty target clears the setting, which means the default place. Otherwise the folder is
      // stored as text and turned back into a path when the next move reads it.
      s.worlds.backup_dir = to ? std::optional<std::string>(launcher_core::fs::display_path(*to)) : std::nullopt;
    });
    if (!saved) {
      // Uses the same directory list with the roots swapped: a failed change from the default to a
      // folder is undone as a move from that folder to the default.
      auto back = ctx.run_blocking([&] { return bdsaves::move_backup_tree(dirs, to, from); });
      // A failed move back is logged here; the caller still receives the settings error, which is
      // what started the undo.
      if (!back) log_warn(kBackupDirLog, "设置没保存上，备份也没能搬回去", {{"error", back.error().to_string()}});
      return err(app_error_from_settings_error(saved.error()));
    }
  }
  // The info is read again after the update, so it describes the new location and not the one the
  // move started from.
  return BackupDirChangeResult{backup_dir_info_of(ctx.state), moved->moved_files,
                               static_cast<double>(moved->moved_bytes)};
}

Result<BackupDirChangeResult, AppError> backups_dir_reset(CommandContext& ctx) {
  ORVI_TRY(may, check_backups_may_move(ctx.state));
  (void)may;
  const auto current = backup_dir_info_of(ctx.state);
  // Backups already in the default place need no move, so this succeeds with zero counts before
  // any turn is taken.
  if (!current.path) return BackupDirChangeResult{current, 0, 0};
  ORVI_TRY(result, move_backups(ctx, std::filesystem::path(*current.path), std::nullopt));
  log_info(kBackupDirLog, "已将世界备份恢复至默认目录", {{"files", std::to_string(result.moved_files)}});
  return result;
}

// An empty optional means the player picked nothing, while a result with zero counts means the
// picked folder was already in use. The guards run before the dialog, so a refusal comes without
// asking for a folder first.
Result<std::optional<BackupDirChangeResult>, AppError> backups_dir_choose(CommandContext& ctx) {
  ORVI_TRY(may, check_backups_may_move(ctx.state));
  (void)may;
  ORVI_TRY(chosen, services::await_dialog_path(ctx, services::DialogKind::BackupDir));
  if (!chosen) return std::optional<BackupDirChangeResult>{};
  const std::filesystem::path folder = *chosen;

  // The folder must take a file.
  const auto probe = folder / (".orvi-write-probe-" + std::to_string(launcher_core::system_clock().now_unix_ms()));
  // The probe runs before the comparison with the current folder, so picking the folder in use
  // also reports an error if it can no longer be written.
  if (auto written = backup_dir_write_probe(probe); !written) {
    return err(AppError::make("backup.dir_not_writable", "无法写入所选文件夹，请选择其他有写入权限的位置")
                   .with_detail(written.error()));
  }

  const auto current = backup_dir_info_of(ctx.state);
  // Returning here keeps move_backups from being called with the same folder as source and target.
  if (current.path && services::same_backup_dir(*current.path, folder))
    return std::optional<BackupDirChangeResult>(BackupDirChangeResult{current, 0, 0});
  ORVI_TRY(allowed, services::check_backup_dir_allowed(ctx.state, folder));
  (void)allowed;
  // The explicit OptionalRoot gives both branches of the conditional a common type; a plain path
  // and nullopt have none.
  const OptionalRoot from = current.path ? OptionalRoot(std::filesystem::path(*current.path)) : std::nullopt;
  ORVI_TRY(result, move_backups(ctx, from, folder));
  log_info(kBackupDirLog, "已更改世界备份目录并完成迁移",
           {{"dir", launcher_core::fs::display_path(folder)}, {"files", std::to_string(result.moved_files)}});
  return std::optional<BackupDirChangeResult>(std::move(result));
}

}  // namespace

void register_backup_dir_commands(registry::CommandRegistry& reg) {
  reg.add(make_command("backups_dir_info", ExecMode::Inline, {}, " 当前世界备份存放目录信息",
                       [](CommandContext& ctx) { return backup_dir_info_of(ctx.state); }));
  reg.add(registry::fails_as("backup.failed", "迁移世界备份失败", "dir_choose", make_command("backups_dir_choose", ExecMode::Task, {}, " 选择自定义世界备份目录并安全迁移既有备份",
                       &backups_dir_choose)));
  reg.add(registry::fails_as("backup.failed", "迁回世界备份失败", "dir_reset", make_command("backups_dir_reset", ExecMode::Task, {},
                       " 恢复世界备份到默认位置（各实例自己的 `Orvi/backups/`）并安全迁回既有备份", &backups_dir_reset)));
}

}  // namespace launcher_app::commands::worlds
