// The game version catalogue commands: the release ids (latest release first) and every version of
// the official manifest as a catalogue row. Both answer from the run's cache after the first load;
// a load that fails is tried once more when the network changed meanwhile, and then answers the
// list last downloaded, marked with when it was saved.
#include "app/commands/catalog/errors.h"
#include "app/commands/catalog/loaders.h"
#include "app/registry/command.h"
#include "app/registry/describe_std.h"
#include "app/services/network.h"
#include "app/state.h"
#include "core/meta/catalog.h"

namespace launcher_app::commands::catalog {

namespace manifest = launcher_core::meta::manifest;
using launcher_core::err;
using launcher_core::Result;
using registry::ExecMode;
using registry::make_command;

namespace {

Result<manifest::CatalogLists, AppError> load_game_version_catalog(AppState& state) {
  if (!state.version_catalog) return err(app_error_internal(ErrorChain::of("版本目录服务未就绪")));
  manifest::CatalogClients clients{[&state] { return services::shared_client(state); },
                                   [&state] { return services::refresh_clients_after_network_change(state); }};
  auto lists = state.version_catalog->load(clients);
  if (!lists) return err(meta_failed(lists.error()));
  return std::move(lists).value();
}

Result<std::vector<std::string>, AppError> catalog_game_versions(CommandContext& ctx) {
  if (ctx.state.version_catalog)
    if (auto cached = ctx.state.version_catalog->cached_releases()) return std::move(*cached);
  ORVI_TRY(lists, ctx.run_blocking([&] { return load_game_version_catalog(ctx.state); }));
  return std::move(lists.releases);
}

Result<manifest::GameVersionList, AppError> catalog_game_version_entries(CommandContext& ctx) {
  if (ctx.state.version_catalog)
    if (auto cached = ctx.state.version_catalog->cached_entries()) return manifest::GameVersionList{std::move(*cached), {}};
  ORVI_TRY(lists, ctx.run_blocking([&] { return load_game_version_catalog(ctx.state); }));
  return manifest::GameVersionList{std::move(lists.entries), lists.kept_at_ms};
}

}  // namespace

void register_commands(registry::CommandRegistry& reg) {
  reg.add(make_command("catalog_game_versions", ExecMode::Task, {}, " 正式版列表（新的在前）", &catalog_game_versions));
  reg.add(make_command("catalog_game_version_entries", ExecMode::Task, {},
                       " 全量 Mojang 版本清单（含正式版 / 快照版 / 愚人节版 / 远古版分类与最新发布标记）",
                       &catalog_game_version_entries));
  register_loader_commands(reg);
}

}  // namespace launcher_app::commands::catalog
