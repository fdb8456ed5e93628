// The modpack commands of the platforms: searching packs, listing a pack's installable versions,
// and the online install, which starts its job and answers the job id at once.
#include <optional>
#include <string>

#include "app/error.h"
#include "app/registry/command.h"
#include "app/registry/describe_std.h"
#include "app/services/modpack_install.h"
#include "app/state.h"
#include "core/content/records.h"
#include "core/instance/records.h"
#include "core/modpack/records.h"
#include "core/modpack/retry_recipes.h"

namespace launcher_app::commands::modpacks {

using launcher_core::content::ContentSource;
using launcher_core::content::SearchSort;
using launcher_core::instance::LoaderKind;
using registry::ExecMode;
using registry::make_command;

// The two lookups are Task commands that do their work inside run_blocking, while the install is
// Inline because its handler only starts the job. In each registration the listed names follow the
// order of the lambda's parameters after `ctx`, so adding or moving a parameter means changing
// both.
void register_install_commands(registry::CommandRegistry& reg) {
  reg.add(make_command(
      "modpack_search", ExecMode::Task, {"query", "source", "game_version", "loader", "sort", "category", "offset"},
      " 搜整合包。支持按游戏版本、加载器与分类筛选。`category` 按平台是 Modrinth 的分类名或 CurseForge 的分类编号。",
      [](CommandContext& ctx, std::string query, ContentSource source, std::optional<std::string> game_version,
         std::optional<LoaderKind> loader, SearchSort sort, std::optional<std::string> category, uint32_t offset) {
        // Filled by position, so the order must match the fields of ModpackSearchArgs.
        // `game_version` and `category` have the same type, and swapping them would still compile.
        services::ModpackSearchArgs args{std::move(query), source, std::move(game_version), loader,
                                         sort,             std::move(category), offset};
        // Capturing by reference is enough, since `args` lives until run_blocking has returned the
        // result.
        return ctx.run_blocking([&] { return services::modpack_search(ctx.state, args); });
      }));
  reg.add(make_command("modpack_versions", ExecMode::Task, {"project_id", "source"},
                       " 一个整合包能装的版本（新的在前，带推荐项）",
                       [](CommandContext& ctx, std::string project_id, ContentSource source) {
                         return ctx.run_blocking([&] { return services::modpack_versions(ctx.state, project_id, source); });
                       }));
  reg.add(make_command(
      "modpack_install", ExecMode::Inline, {"project_id", "version_id", "title", "name", "source", "join_server"},
      " 在线安装：点了就是一个后台任务，下载整合包 → 检查整个包 → 装加载器、下载模组、补全游戏 → 登记成新实例。\n 全程在「实例」页和任务中心显示进度，可以随便切页面，可以在任务中心取消。\n `title` 只用来在任务中心显示；`name` 为空时用整合包自己的名字。\n `join_server`：服务器要求的整合包，装好后把这个服务器加进新实例的多人游戏列表。",
      [](CommandContext& ctx, std::string project_id, std::string version_id, std::string title,
         std::optional<std::string> name, ContentSource source,
         std::optional<launcher_core::modpack::ServerJoin> join_server) {
        // Also filled by position: the first three values are all plain strings, so a mix-up would
        // go unnoticed by the compiler. They are moved into the request because the handler's own
        // parameters are gone once it has answered, while the job goes on.
        return services::modpack_install_start(
            ctx.state, {std::move(project_id), std::move(version_id), std::move(title), std::move(name), source,
                        std::move(join_server)});
      }));
}

}  // namespace launcher_app::commands::modpacks
