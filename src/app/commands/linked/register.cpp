// The linked-root commands: list the mounted folders of other launchers, find such folders on the
// computer, pick one, mount one by the id it was recognised under, restore its hidden versions,
// and remove it. The interface never sends a path: a folder is recognised first (discovery,
// picker), registered under its root id, and only the id comes back. Only this launcher's own
// records change; the other launcher's files are never written.
#include <algorithm>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "app/commands/linked/foreign.h"
#include "app/error.h"
#include "app/logging.h"
#include "app/registry/command.h"
#include "app/registry/describe_std.h"
#include "app/services/dialogs.h"
#include "app/services/folder_inspect.h"
#include "app/services/instances.h"
#include "app/services/linked_roots.h"
#include "app/state.h"
#include "base/clock.h"
#include "core/external/discovery.h"
#include "core/external/mount_rules.h"
#include "core/external/roots_file.h"
#include "core/jobs/claims.h"
#include "core/linked/sync.h"
#include "core/linked/views.h"
#include "core/paths.h"
#include "core/text/unicode.h"

namespace launcher_app::commands::linked {

namespace ext = launcher_core::external;
namespace lk = launcher_core::linked;
namespace stdfs = std::filesystem;
using launcher_core::err;
using launcher_core::Result;
using registry::ExecMode;
using registry::make_command;

namespace {

constexpr std::string_view kTarget = "launcher_app_lib::linked";

AppError not_mounted() { return AppError::make("linked.not_found", "找不到这个目录，可能已经移除了"); }
AppError save_failed(std::string_view detail) {
  return AppError::make("linked.save_failed", "保存挂上的目录失败").with_detail(detail);
}

std::optional<stdfs::path> official_root() { return ext::official_game_root(ext::process_env()); }

// `usable`: only a folder the mount rules still allow (a refused one can still be removed).
std::optional<ext::StoredRoot> mounted_by_id(const AppState& state, const std::string& id, bool usable = true) {
  auto& app = const_cast<AppState&>(state);
  for (auto& root : usable ? services::mounted_roots(app) : ext::load_linked_roots(services::linked_roots(app)->file()))
    if (ext::root_id(root.path) == id) return root;
  return std::nullopt;
}

lk::SyncReport sync_root(CommandContext& ctx, const stdfs::path& game_dir, const std::string& root,
                         const std::vector<std::string>& hidden = {}) {
  const auto options = services::foreign_read_options(ctx.state, game_dir);
  auto service = services::linked_roots(ctx.state);
  return ctx.run_blocking([&] {
    std::lock_guard lock(service->sync_lock());
    return lk::sync_linked_root(game_dir, root, hidden, options);
  });
}

// Whether a remembered folder still leads where it led when mounted (not moved and linked back).
bool leads_where_mounted(const ext::StoredRoot& r) {
  return r.resolved.empty() || ext::mount_form(r.path).lexically_normal() == stdfs::path(r.resolved).lexically_normal();
}

// Takes the instances of a folder out of Orvi (only Orvi's own settings); one that is busy stays.
// Returns how many went.
std::size_t remove_root_instances(AppState& state, const std::string& root) {
  const stdfs::path game_dir = services::current_game_dir(state);
  using launcher_core::jobs::BusyAction;
  std::size_t removed = 0;
  for (const auto& i : lk::linked_instances_of_root(game_dir, root)) {
    if (!services::ensure_instance_idle(state, i.id, i.config.name, BusyAction::Delete, "移除")) continue;
    auto done = lk::remove_linked_instance(game_dir, i.id);
    if (!done) {
      log_warn(kTarget, "移除挂上的实例失败", {{"instance", i.id}, {"error", done.error().to_string()}});
    } else if (done.value()) {
      ++removed;
    }
  }
  return removed;
}

// Empties `hidden` of every entry naming the folder, then brings it in step.
Result<lk::LinkedRootView, AppError> restore_path(CommandContext& ctx, const std::string& path) {
  auto service = services::linked_roots(ctx.state);
  {
    std::lock_guard lock(service->file_lock());
    auto roots = ext::load_linked_roots_for_update(service->file());
    if (!roots) return err(save_failed(roots.error()));
    for (auto& r : roots.value())
      if (launcher_core::paths::same_path(r.path, path)) r.hidden.clear();
    if (auto saved = ext::save_linked_roots(service->file(), roots.value()); !saved)
      return err(save_failed(launcher_core::fs::atomic::write_error_detail(saved.error())));
  }
  sync_root(ctx, services::current_game_dir(ctx.state), path);
  log_info(kTarget, "把移除过的版本加回来了", {{"root", path}});
  return lk::linked_root_view(path, {}, official_root());
}

std::vector<lk::LinkedRootView> linked_roots_list(AppState& state) {
  std::vector<lk::LinkedRootView> out;
  const auto official = official_root();
  auto service = services::linked_roots(state);
  const auto guards = services::mount_guards(state);
  for (const auto& r : ext::load_linked_roots(service->file())) {
    const auto refusal = ext::stored_root_refusal(r, guards);
    if (!refusal) {
      out.push_back(lk::linked_root_view(r.path, r.hidden, official));
      continue;
    }
    // A folder the player moved and linked back is shown with where it leads now (the mount rules
    // passed there already), and can be mounted there by its id; one the rules refuse is not shown.
    if (*refusal != ext::MountRefusal::Moved) continue;
    auto view = lk::linked_root_view(r.path, r.hidden, official);
    view.moved_to = launcher_core::text::from_utf8_lossy(ext::mount_form(r.path).string());
    service->remember(view.id, r.path);
    out.push_back(std::move(view));
  }
  return out;
}

Result<std::vector<lk::LinkedRootView>, AppError> linked_roots_discover(CommandContext& ctx) {
  auto service = services::linked_roots(ctx.state);
  std::vector<stdfs::path> known = ext::load_linked_root_paths(service->file());
  known.push_back(services::current_game_dir(ctx.state));
  auto found = ctx.run_blocking([&] {
    const auto places = ext::discovery_places(ext::process_env());
    return ext::discover_game_roots(known, places);
  });
  std::vector<lk::LinkedRootView> out;
  const auto official = official_root();
  for (const auto& root : found) {
    service->remember(ext::root_id(root), root);
    out.push_back(lk::linked_root_view(root, {}, official));
  }
  return out;
}

Result<std::optional<lk::FolderFound>, AppError> linked_roots_pick(CommandContext& ctx) {
  ORVI_TRY(chosen, services::await_dialog_path(ctx, services::DialogKind::LinkedRoot));
  if (!chosen) return std::optional<lk::FolderFound>{};
  ORVI_TRY(found, inspect_picked_folder(ctx, *chosen));
  if (!found) {
    return err(AppError::make("linked.not_game_dir", "这个文件夹里没有游戏：选 .minecraft 这一层（里面有 versions 文件夹）"));
  }
  return found;
}

Result<lk::LinkedRootView, AppError> linked_roots_add(CommandContext& ctx, const std::string& suggestion_id) {
  auto service = services::linked_roots(ctx.state);
  const auto asked = service->found(suggestion_id);
  if (!asked) return err(AppError::make("linked.not_found", "找不到这个目录，请重新找一下"));
  const stdfs::path path = ext::mount_form(*asked);  // one folder, one mount, whatever path reached it
  ORVI_TRY(own, own_game_dir_notice(ctx.state, path));
  (void)own;
  const stdfs::path game_dir = services::current_game_dir(ctx.state);
  std::optional<ext::StoredRoot> kept;  // the entry that mounts the folder from now on
  bool restore = false;                 // a folder mounted again: its removed versions come back
  std::vector<std::string> dropped;     // moved entries now leading to a folder mounted already
  {
    std::lock_guard lock(service->file_lock());
    auto roots = ext::load_linked_roots_for_update(service->file());
    if (!roots) return err(save_failed(roots.error()));
    // Looked for again under the lock: two adds of one folder make one entry. An entry whose path
    // now leads to the folder (it moved and was linked back) and that the player mounts where it
    // leads now keeps the versions removed from it; when another entry mounts that folder already,
    // it goes, so the folder stays mounted once.
    auto& list = roots.value();
    const auto same = [&](const ext::StoredRoot& r) { return ext::same_folder(r.path, path); };
    const auto settled = std::ranges::find_if(list, [&](const ext::StoredRoot& r) { return same(r) && leads_where_mounted(r); });
    const bool from_moved_row = std::ranges::any_of(list, [&](const ext::StoredRoot& r) {
      return same(r) && !leads_where_mounted(r) && launcher_core::paths::same_path(r.path, asked->string());
    });
    bool changed = false;
    if (settled != list.end()) {
      kept = *settled;
      restore = !from_moved_row;
    } else {
      // The entry the player asked for first, else the oldest one leading there.
      auto moved = std::ranges::find_if(list, [&](const ext::StoredRoot& r) {
        return same(r) && launcher_core::paths::same_path(r.path, asked->string());
      });
      if (moved == list.end()) moved = std::ranges::find_if(list, same);
      if (moved != list.end()) {
        moved->resolved = path.string();
        kept = *moved;
        restore = !from_moved_row;
      } else {
        list.push_back(ext::new_stored_root(path, static_cast<double>(launcher_core::system_clock().now_unix_ms())));
        kept = list.back();
      }
      changed = true;
    }
    for (const auto& r : list)
      if (same(r) && !launcher_core::paths::same_path(r.path, kept->path)) dropped.push_back(r.path);
    changed = std::erase_if(list, [&](const ext::StoredRoot& r) {
                return same(r) && !launcher_core::paths::same_path(r.path, kept->path);
              }) > 0 || changed;
    if (changed) {
      if (auto saved = ext::save_linked_roots(service->file(), list); !saved)
        return err(save_failed(launcher_core::fs::atomic::write_error_detail(saved.error())));
    }
  }
  for (const auto& gone : dropped) {
    std::lock_guard sync_lock(service->sync_lock());
    const auto removed = remove_root_instances(ctx.state, gone);
    log_info(kTarget, "挂上的目录现在指向已经挂上的目录，只留一份",
             {{"root", gone}, {"kept", kept->path}, {"removed", std::to_string(removed)}});
  }
  if (restore) return restore_path(ctx, kept->path);
  services::give_reuse_roots(ctx.state);
  log_info(kTarget, "挂上了别家的目录", {{"root", kept->path}});
  sync_root(ctx, game_dir, kept->path, kept->hidden);
  return lk::linked_root_view(kept->path, kept->hidden, official_root());
}

Result<lk::LinkedRootView, AppError> linked_roots_restore(CommandContext& ctx, const std::string& id) {
  auto root = mounted_by_id(ctx.state, id);
  if (!root) return err(not_mounted());
  return restore_path(ctx, root->path);
}

Result<std::uint32_t, AppError> linked_roots_remove(CommandContext& ctx, const std::string& id) {
  AppState& state = ctx.state;
  auto root = mounted_by_id(state, id, false);
  if (!root) return err(not_mounted());
  const stdfs::path game_dir = services::current_game_dir(state);
  using launcher_core::jobs::BusyAction;
  for (const auto& i : lk::linked_instances_of_root(game_dir, root->path)) {
    ORVI_TRY(idle, services::ensure_instance_idle(state, i.id, i.config.name, BusyAction::Delete, "移除"));
    (void)idle;
  }
  auto service = services::linked_roots(state);
  std::lock_guard sync_lock(service->sync_lock());
  // One that became busy meanwhile stays, and is not counted.
  const std::size_t removed = remove_root_instances(state, root->path);
  {
    std::lock_guard lock(service->file_lock());
    auto roots = ext::load_linked_roots_for_update(service->file());
    if (!roots) return err(save_failed(roots.error()));
    std::erase_if(roots.value(), [&](const ext::StoredRoot& r) { return launcher_core::paths::same_path(r.path, root->path); });
    if (auto saved = ext::save_linked_roots(service->file(), roots.value()); !saved)
      return err(save_failed(launcher_core::fs::atomic::write_error_detail(saved.error())));
  }
  services::give_reuse_roots(state);
  log_info(kTarget, "移除了挂上的目录", {{"root", root->path}, {"removed", std::to_string(removed)}});
  return static_cast<std::uint32_t>(std::min<std::size_t>(removed, std::numeric_limits<std::uint32_t>::max()));
}

}  // namespace

void register_commands(registry::CommandRegistry& reg) {
  reg.add(make_command("linked_roots_list", ExecMode::Inline, {}, " 挂上的目录",
                       [](CommandContext& ctx) { return linked_roots_list(ctx.state); }));
  reg.add(registry::fails_as("linked.discover_failed", "找目录失败", make_command("linked_roots_discover", ExecMode::Task, {},
                       " 在电脑上找别家的 `.minecraft`（自己的游戏目录、已经挂上的不列）", &linked_roots_discover)));
  reg.add(registry::fails_as("linked.scan_failed", "扫描目录失败", make_command("linked_roots_add", ExecMode::Task, {"suggestion_id"},
                       " 挂上一个目录（找到的、选到的、拖进来的，都是先认出来再拿编号挂）。已经挂上的再挂一次，移除过的版本也都加回来",
                       &linked_roots_add)));
  reg.add(make_command("linked_roots_pick", ExecMode::Task, {},
                       " 「添加文件夹」：弹出系统窗口选一个文件夹，认出来是什么（还没挂上）。用户关了窗口返回空",
                       &linked_roots_pick));
  reg.add(make_command("linked_roots_remove", ExecMode::Inline, {"id"},
                       " 移除一个挂上的目录：它的实例都从 Orvi 里移除（只删 Orvi 这边的设置，别家的文件不动）。返回移除了几个实例",
                       &linked_roots_remove));
  reg.add(registry::fails_as("linked.scan_failed", "扫描目录失败", make_command("linked_roots_restore", ExecMode::Task, {"id"},
                       " 把从 Orvi 移除过的版本加回来（只在 Orvi 这边，别家的文件本来就没动）", &linked_roots_restore)));
  register_foreign_commands(reg);
}

}  // namespace launcher_app::commands::linked
