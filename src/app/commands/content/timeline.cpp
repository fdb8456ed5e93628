// The snapshot and timeline commands: the offer after a crash, the one-click return to the
// snapshot, the timeline view and the return to one of its nodes. The readers take neither the
// running guard nor the turn; the returns are immediate changes (game not running, turn held
// without waiting but for the launch's work after play, an unfinished change rolled back first). The instance's lock is held around
// every read or write of its history and timeline files. Every capture uses the store's identity
// cache, so files unchanged since they were last seen are not hashed again, and the changes are
// named as the cache recognised them.
#include "app/commands/content/area.h"
#include "app/registry/describe_std.h"
#include "app/services/content.h"
#include "app/services/verified_play.h"
#include "app/services/records.h"
#include "app/state.h"
#include "core/content/differences.h"
#include "core/content/restore.h"
#include "core/content/timeline_view.h"
#include "core/content/verified.h"
#include "core/launch/record/store.h"

namespace launcher_app::commands::content {

namespace {

namespace tl_content = launcher_core::content;
namespace tl_snapshot = launcher_core::content::snapshot;
namespace tl_timeline = launcher_core::content::timeline;

// There are three outcomes: an error, an empty optional when there is nothing to offer, and an
// offer. The empty optional is a success, so callers must test both layers.
launcher_core::Result<std::optional<tl_snapshot::RollbackOffer>, AppError> crash_offer(CommandContext& ctx,
                                                                                      const std::string& instance_id) {
  ORVI_TRY(folders, services::resolve_instance_game_dir(ctx.state, instance_id));
  auto service = services::content(ctx.state);
  auto offer = ctx.run_blocking([&] {
    // The pattern of this file: load the store's identities, let the work use and extend
    // file_hashes, then save them. The work gets the hashes by reference, so what it learns is in
    // the object that is saved afterwards.
    auto identities = service->load_identities(folders.store_dir);
    auto out = tl_snapshot::crash_rollback_offer(folders.paths(), identities.file_hashes,
                                                 tl_snapshot::known_identities(identities));
    // Saved before the outcome is looked at, so hashes worked out during a failed comparison are
    // kept and the next call need not compute them again.
    service->save_identities(identities, folders.store_dir);
    return out;
  });
  if (!offer) return launcher_core::err(services::app_error_from_content_error(offer.error()));
  return std::move(offer).value();
}

// Takes the turn, restores under the instance's lock, then saves the cache. The returned number is
// the count of files touched.
launcher_core::Result<uint32_t, AppError> restore_saved(CommandContext& ctx, const std::string& instance_id) {
  // `held` must live to the end of the function, since it keeps the turn. Letting it go out of
  // scope sooner would allow another change to start while files are still being put back. Later
  // steps use held.folders, so they work on the folders that the turn was taken for.
  ORVI_TRY(held, ctx.run_blocking([&] { return services::hold_instance_for_change(ctx.state, instance_id); }));
  auto service = services::content(ctx.state);
  auto lock = service->instance_lock(instance_id);
  auto n = ctx.run_blocking([&] {
    auto identities = service->load_identities(held.folders.store_dir);
    // The immediately called lambda limits the lock's scope: the guard is released when it
    // returns, after the result has been made and before the cache is saved. The instance's lock
    // thus covers only the restore, not the cache's file work.
    auto out = [&] {
      std::lock_guard guard(*lock);
      return tl_snapshot::restore_saved_snapshot(held.folders.paths(), identities.file_hashes);
    }();
    // Runs after failure too, because `out` is not inspected until the blocking work has ended.
    service->save_identities(identities, held.folders.store_dir);
    return out;
  });
  // Tests for an error, not for a zero count. A restore that touched 3 files returns 3, and one
  // that found nothing to do returns 0 as a success.
  if (!n) return launcher_core::err(services::app_error_from_content_error(n.error()));
  return *n;
}

// Joins three sources into one view: the present state of the files, the launch records and the
// stored timeline. Unlike the two restores it takes no turn, so it has to cope with a game that is
// running.
launcher_core::Result<tl_timeline::TimelineView, AppError> timeline_view(CommandContext& ctx,
                                                                         const std::string& instance_id) {
  // Read up front and handed to the record listing below, so that the listing knows which launch
  // is still going on.
  const auto running = services::running_record_id(ctx.state, instance_id);
  ORVI_TRY(folders, services::resolve_instance_game_dir(ctx.state, instance_id));
  auto service = services::content(ctx.state);
  auto lock = service->instance_lock(instance_id);
  // The return type is spelled out because the body returns both an err() and a finished view,
  // whose types differ, so the compiler could not deduce one. The error stays a ContentError here
  // and is translated once, after the blocking call.
  auto view = ctx.run_blocking([&]() -> launcher_core::Result<tl_timeline::TimelineView, tl_content::ContentError> {
    auto identities = service->load_identities(folders.store_dir);
    auto current = tl_snapshot::capture_snapshot(folders.paths(), identities.file_hashes, false);
    // Comes before the check of `current` on purpose: a capture that fails halfway may already
    // have hashed files, and those hashes are worth keeping.
    service->save_identities(identities, folders.store_dir);
    if (!current) return launcher_core::err(std::move(current).error());
    auto launches = services::timeline_launches(launcher_core::launch::record::list_launch_records(folders.game_dir, running));
    // Taken only now, after the capture and the reading of launch records, so the slow work does
    // not keep a history listing or a restore of the same instance waiting. It is held until the
    // view is built.
    std::lock_guard guard(*lock);
    return tl_timeline::build_timeline_view(folders.paths(), *current, tl_snapshot::known_identities(identities),
                                            std::move(launches));
  });
  if (!view) return launcher_core::err(services::app_error_from_content_error(view.error()));
  return std::move(view).value();
}

// Follows the same steps as restore_saved, with a node chosen by the player as the target. A
// change to the order of turn, lock and cache save in one belongs in the other too.
launcher_core::Result<uint32_t, AppError> restore_node(CommandContext& ctx, const std::string& instance_id,
                                                       const std::string& node_id) {
  ORVI_TRY(held, ctx.run_blocking([&] { return services::hold_instance_for_change(ctx.state, instance_id); }));
  auto service = services::content(ctx.state);
  auto lock = service->instance_lock(instance_id);
  auto n = ctx.run_blocking([&] {
    auto identities = service->load_identities(held.folders.store_dir);
    // The guard ends with this inner lambda, so the lock is free again before save_identities
    // writes the cache.
    auto out = [&] {
      std::lock_guard guard(*lock);
      return tl_timeline::restore_timeline_node(held.folders.paths(), identities.file_hashes, node_id);
    }();
    service->save_identities(identities, held.folders.store_dir);
    return out;
  });
  // As in restore_saved, a count of 0 is a success; only a failed restore takes this branch.
  if (!n) return launcher_core::err(services::app_error_from_content_error(n.error()));
  return *n;
}

}  // namespace

// All four commands are Tasks, the two readers included, since each of them may have to hash files
// and does so through run_blocking.
void register_timeline_commands(registry::CommandRegistry& reg) {
  using registry::ExecMode;
  using registry::make_command;
  reg.add(make_command("content_crash_offer", ExecMode::Task, {"instance_id"},
                       " 游戏崩溃后问一句：和「能玩的时候」比，改过什么？没改过（或者还没有记下能玩的状态）返回 `None`。",
                       [](CommandContext& ctx, std::string instance_id) { return crash_offer(ctx, instance_id); }));
  reg.add(make_command("content_restore_snapshot", ExecMode::Task, {"instance_id"},
                       " 一键回到「能玩的时候」（或者第一次改动之前）。返回动了几个文件；这次放回记在改动历史里，可以撤销。",
                       [](CommandContext& ctx, std::string instance_id) { return restore_saved(ctx, instance_id); }));
  reg.add(make_command("content_timeline", ExecMode::Task, {"instance_id"},
                       " 「永不玩坏」融合时间线（改动快照节点 + 历史启动/崩溃记录，按时间倒序排列）。",
                       [](CommandContext& ctx, std::string instance_id) { return timeline_view(ctx, instance_id); }));
  reg.add(make_command("content_restore_timeline_node", ExecMode::Task, {"instance_id", "node_id"},
                       " 一键恢复到时间线上的任意历史快照节点（恢复前自动为当前态留存保护节点，随时可前滚回来）。",
                       [](CommandContext& ctx, std::string instance_id, std::string node_id) {
                         return restore_node(ctx, instance_id, node_id);
                       }));
}

}  // namespace launcher_app::commands::content
