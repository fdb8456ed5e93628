// The loader version catalogs: the versions of a loader for a game version (none when the
// launcher cannot install that pair), and the NeoForge versions of a game version from the run's
// NeoForge list (fetched once). A failed download is tried once more when the network changed.
#include "app/commands/catalog/loaders.h"

#include "app/registry/command.h"
#include "app/registry/describe_std.h"
#include "app/services/instance_jobs.h"
#include "app/services/network.h"
#include "app/state.h"
#include "core/loaders/catalog.h"
#include "core/loaders/rules.h"
#include "core/net/net_state.h"

namespace launcher_app::commands::catalog {

namespace loaders = launcher_core::loaders;
using launcher_core::err;
using launcher_core::Result;
using registry::ExecMode;
using registry::make_command;

namespace {

// Runs `fetch` with the shared client, once more with a fresh one after a network change.
template <class T, class F>
Result<T, AppError> with_retry(AppState& state, F&& fetch) {
  auto client = services::shared_client(state);
  if (!client) return err(app_error_internal(ErrorChain::of("网络服务未就绪")));
  auto first = fetch(*client);
  if (first) return std::move(first).value();
  auto refreshed = services::refresh_clients_after_network_change(state);
  if (!refreshed) return err(services::app_error_from_install_error(first.error()));
  client = services::shared_client(state);
  auto second = fetch(*client);
  if (!second) return err(services::app_error_from_install_error(second.error()));
  return std::move(second).value();
}

// The application's DoH resolver: it orders a troubled maven's mirror first (none before the
// network state exists).
launcher_core::net::doh::DohResolver* doh_resolver(const AppState& state) {
  return state.net ? state.net->doh().get() : nullptr;
}

}  // namespace

Result<std::vector<loaders::NeoForgeVersion>, AppError> load_neoforge_catalog(AppState& state,
                                                                              const std::string& game_version) {
  auto all = state.neoforge_versions_cache.get();
  if (!all) {
    ORVI_TRY(fetched, (with_retry<std::vector<loaders::NeoForgeVersion>>(state, [&state](const launcher_core::net::HttpClient& c) {
                        return loaders::neoforge_versions(c, loaders::LoaderEndpoints{}, doh_resolver(state), state.spawn);
                      })));
    state.neoforge_versions_cache.set(fetched);
    all = std::move(fetched);
  }
  std::vector<loaders::NeoForgeVersion> rows;
  for (auto& r : *all)
    if (r.game_version == game_version) rows.push_back(r);
  return rows;
}

namespace {

Result<std::optional<std::vector<loaders::LoaderVersion>>, AppError> catalog_loader_versions(
    CommandContext& ctx, std::string game_version, loaders::LoaderKind kind) {
  if (!loaders::loader_supports_game_version(kind, game_version)) return std::nullopt;
  return ctx.run_blocking([&]() -> Result<std::optional<std::vector<loaders::LoaderVersion>>, AppError> {
    if (kind == loaders::LoaderKind::NeoForge) {
      ORVI_TRY(rows, load_neoforge_catalog(ctx.state, game_version));
      std::vector<loaders::LoaderVersion> out;
      for (auto& r : rows) out.push_back({r.version, r.stable});
      return std::optional(std::move(out));
    }
    ORVI_TRY(rows, (with_retry<std::vector<loaders::LoaderVersion>>(ctx.state, [&](const launcher_core::net::HttpClient& c) {
                     return loaders::loader_versions(c, loaders::LoaderEndpoints{}, game_version, kind,
                                                     doh_resolver(ctx.state), ctx.state.spawn);
                   })));
    return std::optional(std::move(rows));
  });
}

Result<std::vector<loaders::NeoForgeVersion>, AppError> catalog_neoforge_versions(CommandContext& ctx,
                                                                                  std::string game_version) {
  return ctx.run_blocking([&] { return load_neoforge_catalog(ctx.state, game_version); });
}

}  // namespace

void register_loader_commands(registry::CommandRegistry& reg) {
  reg.add(make_command("catalog_loader_versions", ExecMode::Task, {"game_version", "kind"},
                       " 当前游戏版本可选的加载器版本。None 表示 Orvi 尚未支持这个组合的安装。", &catalog_loader_versions));
  reg.add(make_command("catalog_neoforge_versions", ExecMode::Task, {"game_version"},
                       " 某个游戏版本可用的 NeoForge（新的在前）", &catalog_neoforge_versions));
}

}  // namespace launcher_app::commands::catalog
