// The dependency picture of an instance's mods: the graph (who needs whom) and the impact of
// disabling or removing some of them. Both only read, so they answer while the game runs or a job
// works on the instance; the scan runs on the blocking pool.
#include "app/commands/content/area.h"
#include "app/registry/describe_std.h"
#include "app/services/content.h"
#include "app/services/instances.h"
#include "app/services/start_tasks.h"
#include "app/state.h"
#include "core/content/deps_graph.h"
#include "core/launch/preflight.h"

namespace launcher_app::commands::content {

namespace {

namespace content_deps = launcher_core::content::deps;

// Runs the analysis on the blocking pool (a task that does not end normally answers the command's
// declared failure).
template <class F>
auto run_analysis(CommandContext& ctx, F&& fn)
    -> launcher_core::Result<typename std::invoke_result_t<F>::value_type, AppError> {
  auto done = ctx.run_blocking(std::forward<F>(fn));
  if (!done) return launcher_core::err(services::app_error_from_content_error(done.error()));
  return std::move(done).value();
}

// What the instance's loader reads, and the quit.
launcher_core::Result<content_deps::ScanOptions, AppError> scan_options(CommandContext& ctx, const std::string& instance_id) {
  ORVI_TRY(config, services::load_instance_or_app_error(ctx.state, instance_id));
  content_deps::ScanOptions options;
  if (config.loader) options.loader = launcher_core::launch::preflight::reads_as(config.loader->kind);
  options.stopping = services::quitting(ctx.state);
  return options;
}

launcher_core::Result<content_deps::ModDepsGraph, AppError> mod_deps(CommandContext& ctx, const std::string& instance_id) {
  ORVI_TRY(folders, services::resolve_instance_game_dir(ctx.state, instance_id));
  ORVI_TRY(options, scan_options(ctx, instance_id));
  return run_analysis(ctx, [&] {
    auto graph = content_deps::build_mod_deps_graph(folders.game_dir, folders.store_dir, folders.home_dir, options);
    // Where the player looks at the mods, the cuts Play's check makes are told.
    if (graph) {
      const auto cuts = launcher_core::launch::preflight::check_cuts(folders.game_dir / "mods", options.stopping);
      if (cuts.unread > 0) graph->play_unchecked = cuts.unread;
      if (cuts.ids_cut) graph->play_ids_cut = true;
    }
    return graph;
  });
}

launcher_core::Result<content_deps::ModImpactReport, AppError> mod_impact(CommandContext& ctx,
                                                                          const std::string& instance_id,
                                                                          const std::vector<std::string>& file_names,
                                                                          content_deps::ImpactAction action) {
  ORVI_TRY(folders, services::resolve_instance_game_dir(ctx.state, instance_id));
  ORVI_TRY(options, scan_options(ctx, instance_id));
  return run_analysis(ctx, [&] {
    return content_deps::analyze_mod_impact(folders.game_dir, folders.store_dir, file_names, action, folders.home_dir, options);
  });
}

}  // namespace

void register_dep_commands(registry::CommandRegistry& reg) {
  using registry::ExecMode;
  using registry::make_command;
  reg.add(registry::fails_as("content.deps_failed", "分析模组依赖失败", make_command("content_mod_deps", ExecMode::Task, {"instance_id"},
                       " 离线读取实例的模组正/反向依赖图（带缓存，供内容列表展示「被 XX 依赖」与「孤儿前置」标记）。",
                       [](CommandContext& ctx, std::string instance_id) { return mod_deps(ctx, instance_id); })));
  reg.add(registry::fails_as("content.impact_failed", "分析模组影响失败", make_command("content_mod_impact", ExecMode::Task, {"instance_id", "file_names", "action"},
                       " 停用或卸载指定模组前的依赖影响分析（被依赖预警 + 卸载后将失去依赖方的孤儿前置列表）。",
                       [](CommandContext& ctx, std::string instance_id, std::vector<std::string> file_names,
                          content_deps::ImpactAction action) { return mod_impact(ctx, instance_id, file_names, action); })));
}

}  // namespace launcher_app::commands::content
