// The cross-instance sync commands: the overview, the preview, the manual apply, opening a shared
// folder, and the editors of the shared options, servers, packs, command history and hotbar, and
// the import of one instance into the library. Each copies the game directory in use, does its
// file work as one task on the blocking pool through core's SharedLibrary (which holds the lock
// rules) and maps a core failure with map_sync_error.
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "app/error.h"
#include "app/registry/command.h"
#include "app/registry/describe_std.h"
#include "app/services/instances.h"
#include "app/services/start_tasks.h"
#include "app/state.h"
#include "base/log.h"
#include "core/config/settings_store.h"
#include "core/sync/shared_library.h"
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
  using Kind = sy::SyncError::Kind;
  switch (e.kind) {
    case Kind::SourceNotFound: return AppError::make("sync.source_not_found", "找不到指定的源实例");
    case Kind::Servers:
      if (e.servers.kind == sy::ServersError::Kind::AddressInvalid) {
        return AppError::make("server.bad_address", "服务器地址格式不正确");
      }
      break;
    default: break;
  }
  return AppError::make("sync.failed", "跨实例同步失败").with_detail(e.to_string());
}

// The shared library of the game directory in use.
sy::SharedLibrary library(const AppState& state) {
  return sy::SharedLibrary(services::current_game_dir(state), state.sync_locks.get());
}

// Runs `fn` (given the library) on the blocking pool; a core failure mapped.
template <class F>
auto run_task(CommandContext& ctx, F&& fn) {
  using R = std::invoke_result_t<F, const sy::SharedLibrary&>;
  const sy::SharedLibrary lib = library(ctx.state);
  R r = ctx.run_blocking([&] { return fn(lib); });
  if constexpr (requires { r.error(); }) {
    using T = typename R::value_type;
    if (!r) return Result<T, AppError>(err(map_sync_error(r.error())));
    return Result<T, AppError>(std::move(r).value());
  } else {
    return Result<R, AppError>(std::move(r));
  }
}

launcher_core::config::SyncSettings sync_settings(const AppState& state) {
  return state.settings ? state.settings->snapshot().sync : launcher_core::config::SyncSettings{};
}

bool game_running(const AppState& state) {
  return services::any_game_running(state) || (state.game_running && state.game_running());
}

}  // namespace

void register_commands(registry::CommandRegistry& reg) {
  using Lib = const sy::SharedLibrary&;
  reg.add(registry::fails_as("sync.failed", "读取同步状态失败", "overview", make_command("sync_overview", ExecMode::Task, {}, " 获取本机跨实例同步总览（参与实例数、独立实例数与共享库统计）。",
                       [](CommandContext& ctx) -> Result<sy::SyncOverview, AppError> {
                         return run_task(ctx, [](Lib lib) { return lib.overview(); });
                       })));
  reg.add(registry::fails_as("sync.failed", "检查同步差异失败", "preview", make_command("sync_preview", ExecMode::Task, {}, " 预览各参与实例与共享库之间的设置/服务器/通用包差异。",
                       [](CommandContext& ctx) -> Result<sy::SyncPreview, AppError> {
                         const auto settings = sync_settings(ctx.state);
                         return run_task(ctx, [&](Lib lib) { return lib.preview(settings); });
                       })));
  reg.add(registry::fails_as("sync.failed", "执行同步任务失败", "apply", make_command(
      "sync_apply", ExecMode::Task, {"strategy", "source_instance_id"},
      " 按所选策略立即执行一次跨实例同步（游戏运行时拒绝批量写入）。",
      [](CommandContext& ctx, sy::SyncStrategy strategy,
         std::optional<std::string> source) -> Result<sy::SyncApplyResult, AppError> {
        const auto settings = sync_settings(ctx.state);
        // Refused before any file is touched.
        if (game_running(ctx.state))
          return err(AppError::make("sync.game_running", "游戏正在运行，请先退出游戏再执行批量同步"));
        const auto stopping = services::quitting(ctx.state);
        auto r = run_task(ctx, [&](Lib lib) { return lib.apply(settings, strategy, source, stopping); });
        if (r) {
          launcher_core::log::info("launcher_app_lib::sync", "已执行本机跨实例同步",
                                   {{"updated", std::to_string(r->updated_instances)},
                                    {"backups", std::to_string(r->backups_created)},
                                    {"options", std::to_string(r->options_written)},
                                    {"servers", std::to_string(r->servers_merged)},
                                    {"packs", std::to_string(r->packs_synced)}});
        }
        return r;
      })));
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
  reg.add(registry::fails_as("sync.failed", "读取共享游戏设置失败", "options_get", make_command("sync_shared_options_get", ExecMode::Task, {}, " 读取共享库中的游戏设置键值对（供可视化编辑器使用）。",
                       [](CommandContext& ctx) -> Result<std::map<std::string, std::string>, AppError> {
                         return run_task(ctx, [](Lib lib) { return lib.options(); });
                       })));
  reg.add(registry::fails_as("sync.failed", "保存共享游戏设置失败", "options_set", make_command("sync_shared_options_set", ExecMode::Task, {"entries"}, " 保存共享库中的游戏设置键值对（供可视化编辑器使用）。",
                       [](CommandContext& ctx, std::map<std::string, std::string> entries)
                           -> Result<std::map<std::string, std::string>, AppError> {
                         return run_task(ctx, [&](Lib lib) { return lib.save_options(entries); });
                       })));
  reg.add(registry::fails_as("sync.failed", "读取共享服务器列表失败", "servers_list", make_command("sync_shared_servers_list", ExecMode::Task, {}, " 读取共享库中的多人服务器列表。",
                       [](CommandContext& ctx) -> Result<std::vector<sy::SharedServerEntry>, AppError> {
                         return run_task(ctx, [](Lib lib) { return lib.servers(); });
                       })));
  reg.add(registry::fails_as("sync.failed", "添加共享服务器失败", "servers_add", make_command("sync_shared_servers_add", ExecMode::Task, {"name", "address"}, " 向共享库新增一条多人服务器。",
                       [](CommandContext& ctx, std::string name,
                          std::string address) -> Result<std::vector<sy::SharedServerEntry>, AppError> {
                         return run_task(ctx, [&](Lib lib) { return lib.add_server(name, address); });
                       })));
  reg.add(registry::fails_as("sync.failed", "删除共享服务器失败", "servers_remove", make_command("sync_shared_servers_remove", ExecMode::Task, {"address"}, " 从共享库删除一条多人服务器。",
                       [](CommandContext& ctx, std::string address) -> Result<std::vector<sy::SharedServerEntry>, AppError> {
                         return run_task(ctx, [&](Lib lib) { return lib.remove_server(address); });
                       })));
  reg.add(registry::fails_as("sync.failed", "读取共享包列表失败", "packs_list", make_command("sync_shared_packs_list", ExecMode::Task, {"kind"}, " 列出共享资源包或光影包目录里的全部包。",
                       [](CommandContext& ctx, sy::SharedFolderKind kind) -> Result<std::vector<sy::SharedPackEntry>, AppError> {
                         return run_task(ctx, [&](Lib lib) { return lib.packs(kind); });
                       })));
  reg.add(registry::fails_as("sync.failed", "删除共享包失败", "packs_remove", make_command("sync_shared_packs_remove", ExecMode::Task, {"kind", "name"}, " 删除共享资源包或光影包目录里的单个包。",
                       [](CommandContext& ctx, sy::SharedFolderKind kind,
                          std::string name) -> Result<std::vector<sy::SharedPackEntry>, AppError> {
                         const auto stopping = services::quitting(ctx.state);
                         return run_task(ctx, [&](Lib lib) { return lib.remove_pack(kind, name, stopping); });
                       })));
  reg.add(registry::fails_as("sync.failed", "读取共享命令记录失败", "commands_get", make_command("sync_shared_commands_get", ExecMode::Task, {}, " 读取共享库中的命令历史记录。",
                       [](CommandContext& ctx) -> Result<std::vector<std::string>, AppError> {
                         return run_task(ctx, [](Lib lib) { return lib.commands(); });
                       })));
  reg.add(registry::fails_as("sync.failed", "保存共享命令记录失败", "commands_set", make_command("sync_shared_commands_set", ExecMode::Task, {"lines"}, " 保存共享库中的命令历史记录。",
                       [](CommandContext& ctx, std::vector<std::string> lines) -> Result<std::vector<std::string>, AppError> {
                         return run_task(ctx, [&](Lib lib) { return lib.save_commands(lines); });
                       })));
  reg.add(registry::fails_as("sync.failed", "清空共享创造物品栏失败", "hotbar_clear", make_command("sync_shared_hotbar_clear", ExecMode::Task, {}, " 清空共享库中的创造模式物品栏快照。",
                       [](CommandContext& ctx) -> Result<Unit, AppError> {
                         return run_task(ctx, [](Lib lib) { return lib.clear_hotbar(); });
                       })));
  reg.add(registry::fails_as("sync.failed", "从实例导入到共享库失败", "import", make_command(
      "sync_import_from_instance", ExecMode::Task,
      {"instance_id", "import_options", "import_servers", "import_commands", "import_hotbar"},
      " 从指定实例导入设置、服务器、命令记录和/或创造模式物品栏到共享库。",
      [](CommandContext& ctx, std::string id, bool options, bool servers, bool commands,
         bool hotbar) -> Result<Unit, AppError> {
        const sy::ImportChoice choice{options, servers, commands, hotbar};
        return run_task(ctx, [&](Lib lib) { return lib.import_from_instance(id, choice); });
      })));
}

}  // namespace launcher_app::commands::sync
