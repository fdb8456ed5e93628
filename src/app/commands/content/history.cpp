// The change history of an instance and the rollback of one entry. Listing only reads (it answers
// while the game runs or a job works on the instance); the rollback is an immediate change: no
// running game, the game folder's turn taken without waiting and held to the end, an unfinished
// earlier change rolled back first.
#include "app/commands/content/area.h"
#include "app/registry/describe_std.h"
#include "app/services/content.h"
#include "app/state.h"
#include "core/content/history.h"
#include "core/content/rollback.h"

namespace launcher_app::commands::content {

namespace {

launcher_core::Result<std::vector<launcher_core::content::HistoryView>, AppError> history_list(CommandContext& ctx, const std::string& instance_id) {
  ORVI_TRY(folders, services::resolve_instance_game_dir(ctx.state, instance_id));
  const auto lock = services::content(ctx.state)->instance_lock(instance_id);
  std::lock_guard guard(*lock);
  return launcher_core::content::history_view_list(folders.home_dir);
}

launcher_core::Status<AppError> history_rollback(CommandContext& ctx, const std::string& instance_id, const std::string& id) {
  ORVI_TRY(held, ctx.run_blocking([&] { return services::hold_instance_for_change(ctx.state, instance_id); }));
  ORVI_TRY(recovered, ctx.run_blocking([&] { return services::recover_instance_before_change(held.folders); }));
  (void)recovered;
  const auto service = services::content(ctx.state);
  const auto lock = service->instance_lock(instance_id);
  auto undone = ctx.run_blocking([&] {
    auto identities = service->load_identities(held.folders.store_dir);
    std::lock_guard guard(*lock);
    services::snapshot_instance_before_change(held.folders, identities.file_hashes);
    launcher_core::content::CommitOptions options;
    options.hashes = &identities.file_hashes;
    options.journal.own = ctx.state.own_work.get();
    auto done = launcher_core::content::rollback_history_entry(held.folders.paths(), id, options);
    service->save_identities(identities, held.folders.store_dir);
    return done;
  });
  if (!undone) return launcher_core::err(services::app_error_from_content_error(undone.error()));
  return launcher_core::ok_unit();
}

}  // namespace

void register_history_commands(registry::CommandRegistry& reg) {
  using registry::ExecMode;
  using registry::make_command;
  reg.add(make_command("content_history", ExecMode::Inline, {"instance_id"}, " 改动历史（安装、更新、删除），新的在前。",
                       [](CommandContext& ctx, std::string instance_id) { return history_list(ctx, instance_id); }));
  reg.add(make_command("content_rollback", ExecMode::Task, {"instance_id", "id"}, " 撤销一次改动。",
                       [](CommandContext& ctx, std::string instance_id, std::string id) {
                         return history_rollback(ctx, instance_id, id);
                       }));
}

}  // namespace launcher_app::commands::content
