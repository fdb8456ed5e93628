// The cross-instance sync commands: the overview, the preview, the manual apply, opening a shared
// folder, and the editors of the shared options, servers, packs, command history and hotbar, and
// the import of one instance into the library. Each copies the game directory in use, does its
// file work as one task on the blocking pool (writers under the directory's library lock) and
// maps a core failure with map_sync_error; a failed task gives the command's own message.
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "app/error.h"
#include "app/registry/command.h"
#include "app/registry/describe_std.h"
#include "app/services/instances.h"
#include "app/state.h"
#include "base/log.h"
#include "core/config/settings_store.h"
#include "core/sync/editors.h"
#include "core/sync/library.h"
#include "core/sync/manual.h"
#include "core/sync/packs.h"
#include "core/text/unicode.h"
#include "platform/opener.h"

namespace launcher_app::commands::sync {

namespace sy = launcher_core::sync;
namespace stdfs = std::filesystem;
using launcher_core::err;
using launcher_core::Result;
using launcher_core::Unit;
using registry::ExecMode;
using registry::make_command;

namespace {

AppError map_sync_error(const sy::SyncError& e) {
  if (e.kind == sy::SyncError::Kind::SourceNotFound) return AppError::make("sync.source_not_found", "找不到指定的源实例");
  return AppError::make("sync.failed", "跨实例同步失败").with_detail(e.to_string());
}

template <class T>
Result<T, AppError> mapped(Result<T, sy::SyncError> r) {
  if (!r) return err(map_sync_error(r.error()));
  return std::move(*r);
}

// Runs `fn` on the blocking pool; a task that throws gives "sync.failed" with `message`.
template <class F>
auto run_task(CommandContext& ctx, std::string_view message, F&& fn) -> Result<std::invoke_result_t<F>, AppError> {
  try {
    return ctx.run_blocking(std::forward<F>(fn));
  } catch (const std::exception& e) {
    return err(AppError::make("sync.failed", std::string(message)).with_detail(e.what()));
  }
}

// A writer's work under the game directory's library lock.
template <class F>
auto locked(AppState& state, const stdfs::path& game_dir, F&& fn) {
  return [&state, game_dir, fn = std::forward<F>(fn)]() mutable {
    auto guard = sy::lock_library(state.sync_locks.get(), game_dir);
    return fn();
  };
}

template <class T>
Result<T, AppError> flatten(Result<Result<T, AppError>, AppError> r) {
  if (!r) return err(std::move(r).error());
  return std::move(*r);
}

launcher_core::config::SyncSettings sync_settings(const AppState& state) {
  return state.settings ? state.settings->snapshot().sync : launcher_core::config::SyncSettings{};
}

bool game_running(const AppState& state) {
  return services::any_game_running(state) || (state.game_running && state.game_running());
}

}  // namespace

void register_commands(registry::CommandRegistry& reg) {
  reg.add(make_command("sync_overview", ExecMode::Task, {}, " 获取本机跨实例同步总览（参与实例数、独立实例数与共享库统计）",
                       [](CommandContext& ctx) -> Result<sy::SyncOverview, AppError> {
                         const stdfs::path g = services::current_game_dir(ctx.state);
                         return run_task(ctx, "读取同步状态失败", [g] { return sy::sync_overview(g); });
                       }));
  reg.add(make_command("sync_preview", ExecMode::Task, {}, "预览各参与实例与共享库之间的设置/服务器/通用包差异。",
                       [](CommandContext& ctx) -> Result<sy::SyncPreview, AppError> {
                         const stdfs::path g = services::current_game_dir(ctx.state);
                         const auto settings = sync_settings(ctx.state);
                         return run_task(ctx, "检查同步差异失败", [g, settings] { return sy::preview_sync(g, settings); });
                       }));
  reg.add(make_command(
      "sync_apply", ExecMode::Task, {"strategy", "source_instance_id"},
      "按所选策略立即执行一次跨实例同步（游戏运行时拒绝批量写入）。",
      [](CommandContext& ctx, sy::SyncStrategy strategy,
         std::optional<std::string> source) -> Result<sy::SyncApplyResult, AppError> {
        if (game_running(ctx.state)) {
          return err(AppError::make("sync.game_running", "游戏正在运行，请先退出游戏再执行批量同步"));
        }
        const stdfs::path g = services::current_game_dir(ctx.state);
        const auto settings = sync_settings(ctx.state);
        auto r = flatten(run_task(ctx, "执行同步任务失败", locked(ctx.state, g, [g, settings, strategy, source] {
                                    return mapped(sy::apply_sync(g, settings, strategy, source));
                                  })));
        if (r) {
          launcher_core::log::info("launcher_app_lib::sync", "已执行本机跨实例同步",
                                   {{"updated", std::to_string(r->updated_instances)},
                                    {"backups", std::to_string(r->backups_created)},
                                    {"options", std::to_string(r->options_written)},
                                    {"servers", std::to_string(r->servers_merged)},
                                    {"packs", std::to_string(r->packs_synced)}});
        }
        return r;
      }));
  reg.add(make_command("sync_open_shared_folder", ExecMode::Inline, {"kind"},
                       " 打开共享库文件夹（根目录 / 通用资源包 / 通用光影包）；不存在时自动创建。",
                       [](CommandContext& ctx, sy::SharedFolderKind kind) -> Result<Unit, AppError> {
                         const stdfs::path dir = sy::shared_folder_path(services::current_game_dir(ctx.state), kind);
                         std::error_code ec;
                         stdfs::create_directories(dir, ec);
                         if (ec) return err(AppError::make("folder.open_failed", "创建共享文件夹失败").with_detail(ec.message()));
                         const stdfs::path shown(launcher_core::text::from_utf8_lossy(dir.string()));
                         if (auto opened = launcher_platform::opener::open_path(shown); !opened) {
                           return err(AppError::make("folder.open_failed", "打不开共享文件夹").with_detail(opened.error()));
                         }
                         return Unit{};
                       }));
  reg.add(make_command("sync_shared_options_get", ExecMode::Task, {}, "读取共享库中的游戏设置键值对（供可视化编辑器使用）。",
                       [](CommandContext& ctx) -> Result<std::map<std::string, std::string>, AppError> {
                         const stdfs::path g = services::current_game_dir(ctx.state);
                         return flatten(run_task(ctx, "读取共享游戏设置失败", [g]() -> Result<sy::OptionMap, AppError> {
                           // A file that exists but cannot be read is not shown as empty: a save
                           // from the editor would erase it.
                           if (sy::library_text_unreadable(g, sy::kOptionsFile)) {
                             return err(AppError::make("sync.failed", "共享库里的游戏设置文件读不了")
                                            .with_detail("文件操作失败：" + (sy::library_folder(g) / sy::kOptionsFile).string()));
                           }
                           return sy::shared_options_get(g);
                         }));
                       }));
  reg.add(make_command("sync_shared_options_set", ExecMode::Task, {"entries"}, "保存共享库中的游戏设置键值对（供可视化编辑器使用）。",
                       [](CommandContext& ctx, std::map<std::string, std::string> entries)
                           -> Result<std::map<std::string, std::string>, AppError> {
                         const stdfs::path g = services::current_game_dir(ctx.state);
                         return flatten(run_task(ctx, "保存共享游戏设置失败", locked(ctx.state, g, [g, entries] {
                                                   return mapped(sy::save_shared_options(g, entries));
                                                 })));
                       }));
  reg.add(make_command("sync_shared_servers_list", ExecMode::Task, {}, "读取共享库中的多人服务器列表。",
                       [](CommandContext& ctx) -> Result<std::vector<sy::SharedServerEntry>, AppError> {
                         const stdfs::path g = services::current_game_dir(ctx.state);
                         return run_task(ctx, "读取共享服务器列表失败", [g] { return sy::read_shared_server_rows(g); });
                       }));
  reg.add(make_command(
      "sync_shared_servers_add", ExecMode::Task, {"name", "address"}, "向共享库新增一条多人服务器。",
      [](CommandContext& ctx, std::string name, std::string address) -> Result<std::vector<sy::SharedServerEntry>, AppError> {
        const stdfs::path g = services::current_game_dir(ctx.state);
        return flatten(run_task(ctx, "添加共享服务器失败", locked(ctx.state, g, [g, name, address]() -> Result<std::vector<sy::SharedServerEntry>, AppError> {
                                  auto r = sy::add_shared_server(g, name, address);
                                  if (!r && r.error().kind == sy::SyncError::Kind::Servers &&
                                      r.error().servers.kind == sy::ServersError::Kind::AddressInvalid) {
                                    return err(AppError::make("server.bad_address", "服务器地址格式不正确"));
                                  }
                                  return mapped(std::move(r));
                                })));
      }));
  reg.add(make_command("sync_shared_servers_remove", ExecMode::Task, {"address"}, "从共享库删除一条多人服务器。",
                       [](CommandContext& ctx, std::string address) -> Result<std::vector<sy::SharedServerEntry>, AppError> {
                         const stdfs::path g = services::current_game_dir(ctx.state);
                         return flatten(run_task(ctx, "删除共享服务器失败", locked(ctx.state, g, [g, address] {
                                                   return mapped(sy::remove_shared_server(g, address));
                                                 })));
                       }));
  reg.add(make_command("sync_shared_packs_list", ExecMode::Task, {"kind"}, "列出共享资源包或光影包目录里的全部包。",
                       [](CommandContext& ctx, sy::SharedFolderKind kind) -> Result<std::vector<sy::SharedPackEntry>, AppError> {
                         const stdfs::path g = services::current_game_dir(ctx.state);
                         return run_task(ctx, "读取共享包列表失败", [g, kind] { return sy::list_shared_packs(g, kind); });
                       }));
  reg.add(make_command("sync_shared_packs_remove", ExecMode::Task, {"kind", "name"}, "删除共享资源包或光影包目录里的单个包。",
                       [](CommandContext& ctx, sy::SharedFolderKind kind,
                          std::string name) -> Result<std::vector<sy::SharedPackEntry>, AppError> {
                         const stdfs::path g = services::current_game_dir(ctx.state);
                         return flatten(run_task(ctx, "删除共享包失败", locked(ctx.state, g, [g, kind, name] {
                                                   return mapped(sy::remove_shared_pack(g, kind, name));
                                                 })));
                       }));
  reg.add(make_command("sync_shared_commands_get", ExecMode::Task, {}, "读取共享库中的命令历史记录。",
                       [](CommandContext& ctx) -> Result<std::vector<std::string>, AppError> {
                         const stdfs::path g = services::current_game_dir(ctx.state);
                         return flatten(run_task(ctx, "读取共享命令记录失败", [g]() -> Result<std::vector<std::string>, AppError> {
                           if (sy::library_text_unreadable(g, sy::kCommandsFile)) {
                             return err(AppError::make("sync.failed", "共享库里的命令记录文件读不了")
                                            .with_detail("文件操作失败：" + (sy::library_folder(g) / sy::kCommandsFile).string()));
                           }
                           return sy::shared_commands_get(g);
                         }));
                       }));
  reg.add(make_command("sync_shared_commands_set", ExecMode::Task, {"lines"}, "保存共享库中的命令历史记录。",
                       [](CommandContext& ctx, std::vector<std::string> lines) -> Result<std::vector<std::string>, AppError> {
                         const stdfs::path g = services::current_game_dir(ctx.state);
                         return flatten(run_task(ctx, "保存共享命令记录失败", locked(ctx.state, g, [g, lines] {
                                                   return mapped(sy::save_shared_commands(g, lines));
                                                 })));
                       }));
  reg.add(make_command("sync_shared_hotbar_clear", ExecMode::Task, {}, "清空共享库中的创造模式物品栏快照。",
                       [](CommandContext& ctx) -> Result<Unit, AppError> {
                         const stdfs::path g = services::current_game_dir(ctx.state);
                         return flatten(run_task(ctx, "清空共享创造物品栏失败", locked(ctx.state, g, [g] {
                                                   return mapped(sy::clear_shared_hotbar(g));
                                                 })));
                       }));
  reg.add(make_command(
      "sync_import_from_instance", ExecMode::Task,
      {"instance_id", "import_options", "import_servers", "import_commands", "import_hotbar"},
      " 从指定实例导入设置、服务器、命令记录和/或创造模式物品栏到共享库。",
      [](CommandContext& ctx, std::string id, bool options, bool servers, bool commands,
         bool hotbar) -> Result<Unit, AppError> {
        const stdfs::path g = services::current_game_dir(ctx.state);
        const sy::ImportChoice choice{options, servers, commands, hotbar};
        return flatten(run_task(ctx, "从实例导入到共享库失败", locked(ctx.state, g, [g, id, choice] {
                                  return mapped(sy::import_from_instance(g, id, choice));
                                })));
      }));
}

}  // namespace launcher_app::commands::sync
