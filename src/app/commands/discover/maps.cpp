// World maps: the search of CurseForge's worlds (through the search cache; an instance's game
// version filters unless the player chose one) and the install job into an instance's saves.
#include "app/commands/discover/area.h"
#include "app/registry/describe_std.h"
#include "app/services/claims.h"
#include "app/services/discover.h"
#include "app/services/instances.h"
#include "app/services/map_install.h"
#include "app/state.h"
#include "core/curseforge/search.h"
#include "core/discover/content_search.h"

namespace launcher_app::commands::discover {

namespace {

namespace ds = launcher_core::discover;
namespace cf = launcher_core::curseforge;
using launcher_core::err;
using launcher_core::Result;
using launcher_core::modrinth::SearchPage;

// Works out the effective version and the category, builds a cache key from them, and asks
// CurseForge through the cache. Every check comes before the cache is consulted, so invalid input
// never makes an entry.
Result<SearchPage, AppError> maps_search(AppState& state, const std::string& query,
                                         const std::optional<std::string>& instance_id,
                                         const std::optional<std::string>& game_version,
                                         launcher_core::content::SearchSort sort,
                                         const std::optional<std::string>& category, uint32_t offset) {
  // Declared outside the `if` because `config` ends with that block, while the version below is
  // worked out from a pointer to this object.
  std::optional<launcher_core::instance::InstanceConfig> instance;
  if (instance_id) {
    // An instance that cannot be loaded ends the search with an error; it does not fall back to a
    // search without a version filter.
    ORVI_TRY(config, services::load_instance_or_app_error(state, *instance_id));
    instance = std::move(config);
  }
  // The pointer is null when no instance was given. With game_version "1.20.1" and an instance on
  // 1.19.2 the search uses 1.20.1; without game_version it uses 1.19.2.
  const auto version = ds::effective_game_version(game_version, instance ? &*instance : nullptr);
  std::optional<uint32_t> category_id;
  // No category leaves category_id empty and the search unfiltered. A category that is given but
  // cannot be parsed is an error, so the player does not get unfiltered results under a chosen
  // category.
  if (category) {
    category_id = cf::parse_curseforge_category(*category);
    if (!category_id) return err(AppError::make("curseforge.bad_category", "CurseForge 分类编号不对"));
  }
  // Holds the effective version and not the instance ID, so two instances on the same game version
  // share cached pages. Whatever varies in the request below must also be in this key: a new
  // filter left out of it would return pages cached for another filter. The class and page size
  // are constants, so they can stay out.
  const std::string key = ds::search_cache_key({.platform = "curseforge",
                                                .kind = "map",
                                                .game_version = version,
                                                .sort = sort,
                                                .category = category,
                                                .offset = offset,
                                                .query = query});
  const cf::CurseForgeSearchQuery request{.class_id = cf::kClassWorlds,
                                          .query = query,
                                          .offset = offset,
                                          .limit = ds::kContentPageSize,
                                          .sort = sort,
                                          .category_id = category_id,
                                          .game_version = version};
  // The request is passed as a callable, which lets cached_search answer from the cache without
  // calling CurseForge. The lambda borrows `client` and `request`, so both must stay alive until
  // cached_search returns.
  auto client = services::curseforge_client(state);
  return services::cached_search(state, key, [&] { return cf::curseforge_search(client, request); });
}

}  // namespace

void register_map_commands(registry::CommandRegistry& reg) {
  using launcher_core::content::SearchSort;
  using registry::ExecMode;
  using registry::make_command;
  reg.add(make_command("maps_search", ExecMode::Task,
                       {"query", "instance_id", "game_version", "sort", "category", "offset"},
                       " 搜地图。给了实例时只列适用于它的游戏版本的（老地图在新版本也能开，所以装的时候还会再放宽一次）。\n `category` 是 CurseForge 的分类编号（冒险、跑酷、解谜……）。",
                       [](CommandContext& ctx, std::string query, std::optional<std::string> instance_id,
                          std::optional<std::string> game_version, SearchSort sort, std::optional<std::string> category,
                          uint32_t offset) {
                         // The whole search runs on the blocking pool, including the loading of
                         // the instance, since maps_search itself does no switching of threads.
                         return ctx.run_blocking([&] {
                           return maps_search(ctx.state, query, instance_id, game_version, sort, category, offset);
                         });
                       }));
  // Only starts the job, hence Inline. The title comes from the caller, along with the project ID,
  // so this command does not look it up.
  reg.add(make_command("maps_install", ExecMode::Inline, {"instance_id", "project_id", "title"},
                       " 装一张地图到实例里（后台任务），返回任务编号。装好后单人游戏列表里就有它。",
                       [](CommandContext& ctx, std::string instance_id, std::string project_id, std::string title) {
                         return services::start_map_install(ctx.state, instance_id, project_id, title);
                       }));
}

}  // namespace launcher_app::commands::discover
