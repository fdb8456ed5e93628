// The game directory: game_dir_info and game_dir_choose (a folder picker, a write test, the
// setting, the move of old instances, then the switch).
#include <fstream>

#include "app/commands/instances/instances.h"
#include "app/logging.h"
#include "app/registry/describe_std.h"
#include "app/services/dialogs.h"
#include "app/services/instances.h"
#include "app/services/linked_roots.h"
#include "app/services/start_tasks.h"
#include "core/config/settings_store.h"
#include "core/fs/json_read.h"
#include "core/jobs/turns.h"

namespace launcher_app::commands::instances {

namespace stdfs = std::filesystem;
using launcher_core::err;
using launcher_core::Result;
using registry::ExecMode;
using registry::make_command;

namespace {

// Also the answer of a successful game_dir_choose. The flag tells the interface that the directory
// came from the environment, the case in which game_dir_choose refuses to change it.
GameDirInfo game_dir_info(const AppState& state) {
  return GameDirInfo{launcher_core::fs::display_path(services::current_game_dir(state)), state.game_dir_from_env};
}

// Creates the folder, writes and removes a small file in it; the system error's text on failure.
std::optional<std::string> write_test(const stdfs::path& dir) {
  std::error_code ec;
  // A folder that already exists is not an error here, so existing and new folders take the same
  // path.
  stdfs::create_directories(dir, ec);
  if (ec) return ec.message();
  const stdfs::path probe = dir / ".launcher-write-test";
  if (auto written = launcher_core::fs::atomic::atomic_write(probe, "ok"); !written) {
    // The system's own message is preferred; the general text is used only when there is none.
    return written.error().source_text().empty() ? written.error().to_string() : written.error().source_text();
  }
  // A folder in which the file can be written but not removed also fails the test, since the
  // launcher has to delete files there as well.
  stdfs::remove(probe, ec);
  if (ec) return ec.message();
  return std::nullopt;
}

// The order matters: refusals first, then the dialog, the write test, the saved setting, the move
// of instances, and the switch of the running launcher at the end.
Result<std::optional<GameDirInfo>, AppError> game_dir_choose(CommandContext& ctx) {
  AppState& state = ctx.state;
  if (state.game_dir_from_env) {
    return err(AppError::make("game_dir.locked", "开发模式下游戏目录由环境变量 QORN_GAME_DIR 指定，不能在这里改"));
  }
  if (services::any_game_running(state)) {
    return err(AppError::make("game_dir.busy", "游戏正在运行，请先退出游戏再换目录"));
  }
  ORVI_TRY(chosen, services::await_dialog_path(ctx, services::DialogKind::GameDir));
  if (!chosen) return std::optional<GameDirInfo>{};
  const stdfs::path dir = *chosen;
  // Taken on the current directory, not the chosen one, and held until the function returns.
  // try_lock doesn't wait: if a task is working on the game files, the change is refused at once.
  auto files_lock = state.turns->get(services::game_files_marker_path(services::current_game_dir(state)))->try_lock();
  if (!files_lock) return err(AppError::make("install.repair_busy", "正在修复游戏文件。请等任务完成后再启动游戏"));
  // Done before the setting is saved, so a folder that can't be written to is never remembered for
  // the next start.
  if (auto failed = ctx.run_blocking([&] { return write_test(dir); })) {
    return err(AppError::make("game_dir.not_writable", "这个文件夹不能写入，请换一个（比如 D 盘下新建一个）").with_detail(*failed));
  }
  // If saving fails the function returns here with the running launcher still on the old
  // directory, so memory and settings agree.
  auto saved = state.settings->update([&](launcher_core::config::Settings& s) { s.game.directory = dir.string(); });
  if (!saved) return err(app_error_from_settings_error(saved.error()));
  // Runs on the new folder before game_dir is set, so other code doesn't see the new directory
  // until this step has finished.
  ctx.run_blocking([&] { services::migrate_instances_at_startup(dir, ctx.state.own_work.get(), services::quitting(ctx.state)); });
  state.game_dir.set(dir);
  log_info("launcher_app_lib::game", "游戏目录已更换", {debug_field("dir", dir.string())});
  // Started after the switch so that the rescan works with the new directory. The result below is
  // built after it too and therefore shows the new path.
  services::spawn_linked_rescan(state);
  return std::optional<GameDirInfo>{game_dir_info(state)};
}

}  // namespace

void register_game_dir_commands(registry::CommandRegistry& reg) {
  reg.add(make_command("game_dir_info", ExecMode::Inline, {}, "",
                       [](CommandContext& ctx) { return game_dir_info(ctx.state); }));
  reg.add(make_command("game_dir_choose", ExecMode::Task, {},
                       " 弹出系统的「选择文件夹」窗口换游戏目录。用户取消时返回 `None`。",
                       [](CommandContext& ctx) { return game_dir_choose(ctx); }));
}

}  // namespace launcher_app::commands::instances
