// The changes of an instance's content files: switching items on and off, removing them (kept in
// the content store for undo), version locks and showing a file in the file manager. Changes run
// in the frame of app/services/content.h and roll back a leftover unfinished change first; the
// instance's lock is held around everything that touches its lock file or history.
#include <algorithm>
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "app/commands/content/area.h"
#include "app/logging.h"
#include "app/registry/describe_std.h"
#include "app/services/content.h"
#include "app/state.h"
#include "core/content/changes.h"
#include "platform/opener.h"

namespace launcher_app::commands::content {
namespace {

namespace cct = launcher_core::content;
template <class T>
using ChangesResult = launcher_core::Result<T, AppError>;
using ChangesUnit = launcher_core::Unit;

constexpr std::string_view kChangeCommandsLog = "launcher_app_lib::game";

// Runs `change` on the blocking pool inside the held frame: the leftover change rolled back first,
// the instance's lock held around the change, the store's identity cache lent for its captures
// (and what they learned kept).
// A name that is not one safe segment is refused before the frame: the instance stays untouched
// (no recovery, no before-state).
template <class F>
auto changes_in_frame(CommandContext& ctx, const std::string& instance_id, const services::HeldInstance& held,
                     const std::vector<std::string>& names, F change)
    -> std::invoke_result_t<F, const services::InstanceFolders&, cct::CommitOptions&> {
  using Out = std::invoke_result_t<F, const services::InstanceFolders&, cct::CommitOptions&>;
  // One bad name refuses the whole batch: with "a.jar" and "../b.jar" nothing is changed, not even
  // a.jar.
  if (auto safe = cct::check_content_names(names); !safe)
    return launcher_core::err(services::app_error_from_content_error(safe.error()));
  auto service = services::content(ctx.state);
  return ctx.run_blocking([&]() -> Out {
    // A leftover that cannot be rolled back stops the command, since a new change on top of it
    // would start from a half-changed instance.
    if (auto recovered = services::recover_instance_before_change(held.folders); !recovered)
      return launcher_core::err(std::move(recovered).error());
    // identities has to outlive options and the change, because options.hashes points into it.
    auto identities = service->load_identities(held.folders.store_dir);
    cct::CommitOptions options;
    options.hashes = &identities.file_hashes;
    options.journal.own = ctx.state.own_work.get();
    // The inner lambda sets how long the instance lock is held: it ends with the change, so saving
    // the identities below does not keep other holders waiting. lock is declared before guard so
    // that the mutex is still there when guard releases it.
    Out out = [&] {
      auto lock = service->instance_lock(instance_id);
      std::lock_guard guard(*lock);
      // Taken under the same lock as the change, so no other holder of that lock can alter the
      // instance between the before-state and the change itself.
      services::snapshot_instance_before_change(held.folders, identities.file_hashes);
      return change(held.folders, options);
    }();
    // Reached when the change returns an error as well, so hashes learned on the way are kept for
    // the next one.
    service->save_identities(identities, held.folders.store_dir);
    return out;
  });
}

// Switches one item. It takes its turn through wait_instance_for_change, where the batch and
// removal commands use hold_instance_for_change.
ChangesResult<ChangesUnit> changes_set_enabled(CommandContext& ctx, const std::string& id, cct::ContentKind kind,
                                   const std::string& file_name, bool enabled) {
  // Waiting for a short holder of the turn blocks, so the frame is taken on the blocking pool.
  auto held = ctx.run_blocking([&] { return services::wait_instance_for_change(ctx.state, id); });
  if (!held) return launcher_core::err(std::move(held).error());
  return changes_in_frame(ctx, id, *held, {file_name}, [&](const services::InstanceFolders& f, cct::CommitOptions& o) -> ChangesResult<ChangesUnit> {
    // This call gets just the hash cache; the options' journal setting does not reach it, unlike
    // set_content_enabled and the removals, which take the whole options.
    if (auto done = cct::switch_content_item_noted(f.paths(), *o.hashes, kind, file_name, enabled); !done)
      return launcher_core::err(services::app_error_from_content_error(done.error()));
    return ChangesUnit{};
  });
}

ChangesResult<std::vector<std::string>> changes_set_many_enabled(CommandContext& ctx, const std::string& id,
                                                             cct::ContentKind kind,
                                                             const std::vector<std::string>& names, bool enabled) {
  // Held before the empty check below, so an instance that cannot be held is an error even for an
  // empty list.
  ORVI_TRY(held, ctx.run_blocking([&] { return services::hold_instance_for_change(ctx.state, id); }));
  // Nothing to switch: no recovery, no before-state, no commit.
  if (names.empty()) return std::vector<std::string>{};
  auto changed = changes_in_frame(ctx, id, held, names,
                                 [&](const services::InstanceFolders& f, cct::CommitOptions& o) -> ChangesResult<std::vector<std::string>> {
                                   // The result names the files that really changed and can be
                                   // shorter than the request: of three names with one already
                                   // enabled, enabling returns two. A caller undoes the batch by
                                   // passing this result back with enabled reversed.
                                   auto done = cct::set_content_enabled(f.paths(), kind, names, enabled, o);
                                   if (!done) return launcher_core::err(services::app_error_from_content_error(done.error()));
                                   return std::move(done).value();
                                 });
  // Logged on success with the number changed, not the number asked for; an error goes to the
  // caller unlogged.
  if (changed) {
    log_info(kChangeCommandsLog, "批量启用 / 停用",
             {{"instance", id}, {"count", std::to_string(changed->size())}, {"enabled", enabled ? "true" : "false"}});
  }
  return changed;
}

ChangesResult<ChangesUnit> changes_remove_one(CommandContext& ctx, const std::string& id, cct::ContentKind kind,
                                  const std::string& file_name) {
  ORVI_TRY(held, ctx.run_blocking([&] { return services::hold_instance_for_change(ctx.state, id); }));
  // held is a local of this function, so the hold spans the whole change; changes_in_frame merely
  // borrows it.
  return changes_in_frame(ctx, id, held, {file_name}, [&](const services::InstanceFolders& f, cct::CommitOptions& o) -> ChangesResult<ChangesUnit> {
    if (auto done = cct::remove_content_item(f.paths(), kind, file_name, o); !done)
      return launcher_core::err(services::app_error_from_content_error(done.error()));
    return ChangesUnit{};
  });
}

ChangesResult<uint32_t> changes_remove_many(CommandContext& ctx, const std::string& id, cct::ContentKind kind,
                                       const std::vector<std::string>& names) {
  ORVI_TRY(held, ctx.run_blocking([&] { return services::hold_instance_for_change(ctx.state, id); }));
  // Nothing to remove: no recovery, no before-state, no commit.
  if (names.empty()) return uint32_t{0};
  // The frame works in size_t, the type the removal count is returned in here; narrowing to the
  // command's uint32_t is left to the end.
  auto removed = changes_in_frame(ctx, id, held, names, [&](const services::InstanceFolders& f, cct::CommitOptions& o) -> ChangesResult<size_t> {
    auto done = cct::remove_content(f.paths(), kind, names, o);
    if (!done) return launcher_core::err(services::app_error_from_content_error(done.error()));
    return done.value();
  });
  // The two Result types differ, so the error has to be moved into a new one.
  if (!removed) return launcher_core::err(std::move(removed).error());
  log_info(kChangeCommandsLog, "批量删除", {{"instance", id}, {"count", std::to_string(*removed)}});
  // Counts past the range stop at the maximum: 4294967296 becomes 4294967295, where a plain cast
  // would give 0.
  return static_cast<uint32_t>(std::min<size_t>(*removed, UINT32_MAX));
}

// Runs outside the frame: the instance is not held, no leftover is rolled back and no before-state
// is taken. The instance lock alone orders this write against the other changes.
ChangesResult<bool> changes_set_locked(CommandContext& ctx, const std::string& id, cct::ContentKind kind,
                                  const std::string& file_name, bool locked) {
  ORVI_TRY(folders, services::resolve_instance_game_dir(ctx.state, id));
  {
    // Removals and updates rewrite the same file under this lock.
    auto lock = services::content(ctx.state)->instance_lock(id);
    // Ends with the inner block, so the log line is written without the lock.
    std::lock_guard guard(*lock);
    if (auto done = cct::set_content_locked(folders.paths(), kind, file_name, locked); !done)
      return launcher_core::err(services::app_error_from_content_error(done.error()));
  }
  log_info(kChangeCommandsLog, "切换内容版本锁定",
           {{"instance", id}, {"file", file_name}, {"locked", locked ? "true" : "false"}});
  // Echoes the state asked for, and is reached only after the write succeeded.
  return locked;
}

// Changes nothing in the instance, so it takes neither the hold nor the instance lock. The path it
// opens comes from find_content_item rather than from joining file_name to a folder.
ChangesResult<ChangesUnit> changes_reveal(CommandContext& ctx, const std::string& id, cct::ContentKind kind,
                              const std::string& file_name) {
  ORVI_TRY(folders, services::resolve_instance_game_dir(ctx.state, id));
  auto found = cct::find_content_item(folders.game_dir, kind, file_name);
  if (!found) return launcher_core::err(services::app_error_from_content_error(found.error()));
  // The desktop has no portable way to select a file, so the folder holding it opens.
  std::error_code ec;
  // This overload reports a failure in ec instead of throwing, and its message is carried on in
  // problem.
  const auto file = std::filesystem::absolute(found->path, ec);
  std::string problem = ec ? ec.message() : std::string();
  // The opener is tried only when the path could be resolved, so problem holds the first failure;
  // if it is still empty afterwards, the folder was opened.
  if (problem.empty()) {
    if (auto opened = launcher_platform::opener::open_path(file.parent_path()); !opened) problem = opened.error();
  }
  if (!problem.empty())
    return launcher_core::err(AppError::make("content.reveal_failed", "打不开文件所在的文件夹").with_detail(problem));
  return ChangesUnit{};
}

}  // namespace

// The names in braces stand in the order of the lambda's parameters after ctx, and the two have to
// be changed together. Single-item commands take file_name, batch commands a file_names list.
void register_change_commands(registry::CommandRegistry& reg) {
  using registry::ExecMode;
  using registry::make_command;
  reg.add(make_command("content_set_enabled", ExecMode::Task, {"instance_id", "kind", "file_name", "enabled"},
                       "",
                       [](CommandContext& ctx, std::string id, cct::ContentKind kind, std::string file_name,
                          bool enabled) { return changes_set_enabled(ctx, id, kind, file_name, enabled); }));
  reg.add(make_command("content_remove", ExecMode::Task, {"instance_id", "kind", "file_name"},
                       " 删除（文件进内容仓库，可以撤销）。",
                       [](CommandContext& ctx, std::string id, cct::ContentKind kind, std::string file_name) {
                         return changes_remove_one(ctx, id, kind, file_name);
                       }));
  reg.add(make_command("content_set_many_enabled", ExecMode::Task, {"instance_id", "kind", "file_names", "enabled"},
                       " 一次启用 / 停用好几个：要么全改、要么一个不改。返回真的改了的那些，\n 界面上的「撤销」就是拿它反过来再调一次。",
                       [](CommandContext& ctx, std::string id, cct::ContentKind kind, std::vector<std::string> names,
                          bool enabled) { return changes_set_many_enabled(ctx, id, kind, names, enabled); }));
  reg.add(make_command("content_reveal", ExecMode::Inline, {"instance_id", "kind", "file_name"},
                       " 在资源管理器里选中这个文件（停用的模组也找得到）。",
                       [](CommandContext& ctx, std::string id, cct::ContentKind kind, std::string file_name) {
                         return changes_reveal(ctx, id, kind, file_name);
                       }));
  reg.add(make_command("content_remove_many", ExecMode::Task, {"instance_id", "kind", "file_names"},
                       " 一次删好几个：只记一条改动历史，一次撤销全部回来。返回删掉了几个。",
                       [](CommandContext& ctx, std::string id, cct::ContentKind kind, std::vector<std::string> names) {
                         return changes_remove_many(ctx, id, kind, names);
                       }));
  reg.add(make_command("content_set_locked", ExecMode::Inline, {"instance_id", "kind", "file_name", "locked"},
                       " 锁定或取消锁定实例内某项内容的版本。",
                       [](CommandContext& ctx, std::string id, cct::ContentKind kind, std::string file_name,
                          bool locked) { return changes_set_locked(ctx, id, kind, file_name, locked); }));
}

}  // namespace launcher_app::commands::content
