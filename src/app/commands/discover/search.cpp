// The content searches of the resource centre: Modrinth and CurseForge, one page of 20 hits, the
// filters taken from the arguments or the named instance, served through the search cache; and the
// look-up of a Chinese keyword in the built-in names table (offline, never fails).
#include "app/commands/discover/area.h"
#include "app/registry/describe_std.h"
#include "app/services/claims.h"
#include "app/services/content.h"
#include "app/services/content_install.h"
#include "app/services/discover.h"
#include "app/services/instances.h"
#include "app/state.h"
#include "core/content/identify/names_table.h"
#include "core/curseforge/search.h"
#include "core/discover/content_search.h"
#include "core/modrinth/search.h"

namespace launcher_app::commands::discover {

namespace {

namespace ds = launcher_core::discover;
using launcher_core::err;
using launcher_core::Result;
using launcher_core::modrinth::SearchPage;

// Has three outcomes the callers rely on: no id is a success holding nothing, a loaded instance is
// a success holding its config, and an instance that can't be loaded is an error.
Result<std::optional<launcher_core::instance::InstanceConfig>, AppError> search_instance(
    const AppState& state, const std::optional<std::string>& instance_id) {
  if (!instance_id) return std::optional<launcher_core::instance::InstanceConfig>{};
  ORVI_TRY(config, services::load_instance_or_app_error(state, *instance_id));
  return std::optional<launcher_core::instance::InstanceConfig>{std::move(config)};
}

// Turns the arguments into a cache key and an address first, then lets cached_search answer from
// the key or run the request.
Result<SearchPage, AppError> modrinth_content_search(AppState& state, const ds::ContentSearchArgs& args,
                                                     const std::optional<std::string>& instance_id) {
  // An instance that was named but can't be loaded ends the search with its error. It does not
  // fall back to an unfiltered search, whose hits might not fit the instance.
  ORVI_TRY(instance, search_instance(state, instance_id));
  auto client = services::modrinth_client_for(state);
  // The config goes in as a pointer, null when no instance was named. It points into the local
  // optional, which must therefore stay alive while the search is being built.
  auto search = ds::modrinth_content_search(client.endpoints, args, instance ? &*instance : nullptr);
  // The request is handed over as a closure, so no network call is made before cached_search asks
  // for one. The closure borrows client and search, which live until this call has returned.
  return services::cached_search(state, search.key,
                                 [&] { return launcher_core::modrinth::modrinth_search(client, search.url); });
}

// Differs from the Modrinth search in two ways: building the query can fail, and a missing key is
// dealt with before the cache is looked at.
Result<SearchPage, AppError> curseforge_content_search(AppState& state, const ds::ContentSearchArgs& args,
                                                       const std::optional<std::string>& instance_id) {
  ORVI_TRY(instance, search_instance(state, instance_id));
  auto search = ds::curseforge_content_search(args, instance ? &*instance : nullptr);
  // The category arrives as text but CurseForge numbers its categories, so building the search can
  // fail. This is checked before a client is made or the cache is touched.
  if (!search) return err(AppError::make("curseforge.bad_category", "CurseForge 分类编号不对"));
  auto client = services::curseforge_client(state);
  // Without a key CurseForge is off: pages cached while there was one are not served either.
  if (!client.key) {
    // Calls the search directly and not through cached_search, so that a stored page can't answer.
    // The refusal is converted like any other CurseForge failure, which gives the interface the
    // same kind of error code.
    auto refused = launcher_core::curseforge::curseforge_search(client, search->query);
    if (!refused) return err(services::app_error_from_content_error(refused.error()));
  }
  return services::cached_search(
      state, search->key, [&] { return launcher_core::curseforge::curseforge_search(client, search->query); });
}

}  // namespace

// The two platform searches gather their arguments into one ContentSearchArgs, so the functions
// above differ only in how they use it. The instance id stays outside that record because it has
// to be loaded first.
void register_search_commands(registry::CommandRegistry& reg) {
  using launcher_core::content::ContentKind;
  using launcher_core::content::SearchSort;
  using launcher_core::instance::LoaderKind;
  using registry::ExecMode;
  using registry::make_command;
  reg.add(make_command(
      "modrinth_search", ExecMode::Task,
      {"query", "kind", "instance_id", "game_version", "loader", "client_only", "sort", "category", "offset"},
      " 搜索。给了实例时按实例的游戏版本和加载器筛选。\n `category` 是 Modrinth 的分类名（例如 `technology`），只看这一类。",
      [](CommandContext& ctx, std::string query, ContentKind kind, std::optional<std::string> instance_id,
         std::optional<std::string> game_version, std::optional<LoaderKind> loader, bool client_only,
         std::optional<SearchSort> sort, std::optional<std::string> category, uint32_t offset) {
        // The fields are filled by position, so this order must match the declaration of
        // ContentSearchArgs. query, game_version and category are moved in and must not be read
        // afterwards; instance_id is not moved and is still used below.
        ds::ContentSearchArgs args{std::move(query), kind,   std::move(game_version), loader, client_only,
                                   sort,             std::move(category), offset};
        return ctx.run_blocking([&] { return modrinth_content_search(ctx.state, args, instance_id); });
      }));
  reg.add(make_command(
      "curseforge_search", ExecMode::Task,
      {"query", "kind", "instance_id", "game_version", "loader", "sort", "category", "offset"},
      " 搜 CurseForge。给了实例时按实例的游戏版本和加载器筛选。\n 启动器的 Key 没有搜索权限时返回 "
      "`curseforge.denied`（界面据此提示「CurseForge 搜索还没开通」）。\n `category` 是 CurseForge 的分类编号。",
      [](CommandContext& ctx, std::string query, ContentKind kind, std::optional<std::string> instance_id,
         std::optional<std::string> game_version, std::optional<LoaderKind> loader, std::optional<SearchSort> sort,
         std::optional<std::string> category, uint32_t offset) {
        // The literal false stands in the place of client_only, which this command doesn't offer.
        // Leaving it out would shift sort and the fields after it by one.
        ds::ContentSearchArgs args{std::move(query), kind, std::move(game_version), loader, false,
                                   sort,             std::move(category), offset};
        return ctx.run_blocking([&] { return curseforge_content_search(ctx.state, args, instance_id); });
      }));
  // Runs inline and without run_blocking, since it needs neither the application state nor a
  // request: the keyword goes straight to the names table.
  reg.add(make_command("names_match", ExecMode::Inline, {"query"},
                       " 中文关键词查中文名表：资源中心拿第一个的英文名去平台搜，其余的给玩家点。不用联网。",
                       [](CommandContext&, std::string query) { return launcher_core::content::names::search_names(query); }));
}

}  // namespace launcher_app::commands::discover
