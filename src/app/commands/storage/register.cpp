// The storage commands: how the game directory uses the disk, cleaning the rebuildable cache, and
// listing and removing game versions that no instance uses. The cleaning leaves alone whatever a
// running job holds (and the store's staging folder while a content change has the directory's
// turn), never works in another launcher's game folder, and stops between entries when the
// launcher quits (the next clean takes the rest).
#include <cstdlib>
#include <ctime>
#include <future>

#include "app/error.h"
#include "app/registry/command.h"
#include "app/registry/describe_std.h"
#include "app/services/instances.h"
#include "app/services/start_tasks.h"
#include "app/state.h"
#include "core/config/settings_store.h"
#include "core/external/game_root.h"
#include "core/external/launcher.h"
#include "core/jobs/holds.h"
#include "core/jobs/turns.h"
#include "core/storage/storage.h"

namespace launcher_app::commands::storage {

namespace st = launcher_core::storage;
namespace stdfs = std::filesystem;
using launcher_core::err;
using launcher_core::Result;
using registry::ExecMode;
using registry::make_command;

namespace {

st::KeepSet held_paths(const AppState& state) { return state.holds ? state.holds->held() : st::KeepSet{}; }

st::ScanInputs scan_inputs(const AppState& state) {
  st::ScanInputs in;
  in.game_dir = services::current_game_dir(state);
  in.data_dir = state.data_dir;
  in.keep = held_paths(state);
  if (state.settings) {
    auto dir = state.settings->snapshot().worlds.backup_dir;
    if (dir && !dir->empty()) in.backup_dir = stdfs::path(*dir);
  }
  in.now_unix_secs = static_cast<int64_t>(std::time(nullptr));
  return in;
}

// Another launcher's folder (the official one, or one whose marks beside it or in its version
// folders `detect_launcher` knows): its versions are never offered for cleaning.
bool foreign_game_dir(const stdfs::path& game_dir) {
  namespace ext = launcher_core::external;
  const char* home = std::getenv("HOME");
  const stdfs::path home_dir = home ? stdfs::path(home) : stdfs::path();
  if (ext::is_official_game_folder(game_dir, home_dir)) return true;
  std::optional<stdfs::path> official;
  if (!home_dir.empty()) official = home_dir / ".minecraft";
  return ext::detect_launcher(game_dir, official) != ext::Launcher::Other;
}

// Why no version can be offered, whatever `versions` holds: told instead of an empty list.
std::optional<AppError> unlisted_reason(const stdfs::path& game_dir, const st::KeepSet& keep) {
  switch (st::versions_unlisted(game_dir, keep)) {
    case st::VersionsUnlisted::Held:
      return AppError::make("storage.versions_busy", "有任务正在改动 versions 文件夹，等它做完再找闲置版本");
    case st::VersionsUnlisted::Linked:
      return AppError::make("storage.versions_linked", "versions 文件夹链接到了别处，那里的版本不由启动器清理");
    case st::VersionsUnlisted::Listed: break;
  }
  return std::nullopt;
}

}  // namespace

void register_commands(registry::CommandRegistry& reg) {
  reg.add(registry::fails_as("storage.scan_failed", "统计存储占用失败", make_command("storage_scan", ExecMode::Task, {}, " 扫描当前游戏目录与数据目录的磁盘占用分布。",
                       [](CommandContext& ctx) -> Result<st::StorageReport, AppError> {
                         const auto in = scan_inputs(ctx.state);
                         return ctx.run_blocking([&] { return st::scan_storage(in); });
                       })));
  reg.add(registry::fails_as("storage.clean_failed", "清理缓存失败", make_command("storage_clean_cache", ExecMode::Task, {}, " 清理可安全再生的缓存、缩略图、残留临时目录和旧日志。",
                       [](CommandContext& ctx) -> Result<st::CacheCleanResult, AppError> {
                         auto in = scan_inputs(ctx.state);
                         // A content change owns the store's staging folder while it has the turn.
                         std::optional<launcher_core::jobs::TurnGuard> turn;
                         if (ctx.state.turns) turn = ctx.state.turns->get(in.game_dir)->try_lock();
                         if (ctx.state.turns && !turn) in.keep.push_back(in.game_dir / ".qorn-store" / ".staging");
                         const auto stopping = services::quitting(ctx.state);
                         return ctx.run_blocking([&] { return st::clean_cache(in, stopping); });
                       })));
  reg.add(registry::fails_as("storage.scan_failed", "扫描闲置游戏版本失败", make_command("storage_unused_versions", ExecMode::Task, {}, " 扫描 `versions/` 中已没有任何实例引用的闲置版本目录。",
                       [](CommandContext& ctx) -> Result<std::vector<st::UnusedVersion>, AppError> {
                         const stdfs::path g = services::current_game_dir(ctx.state);
                         const auto keep = held_paths(ctx.state);
                         if (auto why = unlisted_reason(g, keep)) return err(std::move(*why));
                         return ctx.run_blocking([&] { return st::unused_versions(g, &foreign_game_dir, keep); });
                       })));
  reg.add(registry::fails_as("storage.clean_failed", "清理闲置版本失败", make_command("storage_clean_unused_versions", ExecMode::Task, {"ids"},
                       " 清理已选中的闲置游戏版本目录（游戏运行时拒绝执行）。",
                       [](CommandContext& ctx, std::vector<std::string> ids) -> Result<st::UnusedVersionsCleanResult, AppError> {
                         if (services::any_game_running(ctx.state)) {
                           return err(AppError::make("storage.game_running", "游戏正在运行，请先退出游戏再清理闲置版本"));
                         }
                         const stdfs::path g = services::current_game_dir(ctx.state);
                         const auto keep = held_paths(ctx.state);
                         const auto stopping = services::quitting(ctx.state);
                         return ctx.run_blocking([&] { return st::remove_unused_versions(g, ids, &foreign_game_dir, keep, stopping); });
                       })));
}

}  // namespace launcher_app::commands::storage
