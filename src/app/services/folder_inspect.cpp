/*
 * Decides whether a folder may be mounted or read, and finds out what a chosen folder offers.
 * inspect_folder resolves a game root or looks for foreign instances, then runs
 * own_game_dir_notice before it remembers the root. linked_use_notice repeats the mount rules when
 * a mounted instance is about to be used, since folders and links can change in between. Both
 * build their guards with mount_guards and turn a refusal into an error through refusal_error,
 * while the mounts themselves are read from the linked_roots file.
 */
#include "app/services/folder_inspect.h"

#include <string>
#include <vector>

#include "app/services/instances.h"
#include "app/services/linked_roots.h"
#include "app/state.h"
#include "core/external/discovery.h"
#include "core/external/game_root.h"
#include "core/external/mount_rules.h"
#include "core/external/roots_file.h"
#include "core/linked/foreign_scan.h"
#include "core/fs/json_read.h"
#include "core/paths.h"

namespace launcher_app::services {

namespace {

// The game folder a walk up from a picked folder finds: its parent, else its grandparent.
std::optional<std::filesystem::path> game_root_above_folder(const std::filesystem::path& folder) {
  // Tests only the folders above, not the folder itself. For /games/mc/versions/a it tries
  // /games/mc/versions and then /games/mc.
  std::filesystem::path p = folder;
  for (int i = 0; i < 2; ++i) {
    // The parent of "/" is "/" again, so the walk stops there instead of testing the same folder
    // twice.
    if (!p.has_parent_path() || p.parent_path() == p) break;
    p = p.parent_path();
    if (launcher_core::external::is_game_root(p)) return p;
  }
  return std::nullopt;
}

}  // namespace

namespace {

AppError refusal_error(launcher_core::external::MountRefusal refusal) {
  namespace ext = launcher_core::external;
  switch (refusal) {
    case ext::MountRefusal::Home:
      return AppError::make("linked.home_dir", "这是个人主文件夹，不能挂上：选里面的 .minecraft 这一层");
    case ext::MountRefusal::System:
      return AppError::make("linked.system_dir", "这是系统文件夹，不能挂上：选 .minecraft 这一层");
    case ext::MountRefusal::Moved:
      return AppError::make("linked.root_moved", "挂上的目录被移走了，原来的路径现在指向别处，Orvi 不会跟过去读：要在新位置用，到「设置 › 游戏 › 别的启动器的目录」里点「在新位置挂上」");
    case ext::MountRefusal::Own:
      // Own leaves the switch and gets the error below it, which also keeps a return on every path
      // out of the function.
      break;
  }
  return AppError::make("linked.orvi_dir", "这是 Orvi 自己的游戏目录：想用它的话在上面的「游戏目录」里换过去");
}

// A version whose settings give it a game folder of its own outside the mounted folder: that
// folder is used while the version's settings still name it and `mount_refusal` still passes it.
bool custom_game_dir_still_allowed(const launcher_core::instance::Link& link,
                                   const launcher_core::external::MountGuards& guards) {
  namespace ext = launcher_core::external;
  // Only Hmcl versions can pass with a game folder outside the mount; for other launchers that is
  // refused.
  if (link.launcher != ext::Launcher::Hmcl) return false;
  auto version_dir = launcher_core::paths::join_relative_safe(std::filesystem::path(link.root) / "versions", link.version);
  if (!version_dir) return false;
  ext::GameDirInputs in;
  in.root = link.root;
  in.version_dir = version_dir.value();
  in.launcher = link.launcher;
  in.refused_custom = guards.own;
  in.home = guards.home;
  // Worked out anew from the version's present settings instead of relying on the folder stored in
  // the link.
  const auto named = ext::foreign_game_dir(in);
  // A named folder inside the root is no exception to grant here, and one that differs from the
  // recorded game_dir means the settings changed since. The mount rules are asked last, for a
  // folder that is still the same.
  if (ext::folder_within(named, link.root) || !ext::same_folder(named, link.game_dir)) return false;
  return !ext::mount_refusal(named, guards);
}

}  // namespace

// Built anew on each call, so a changed game directory counts at once. With HOME unset or empty,
// guards.home keeps its default.
launcher_core::external::MountGuards mount_guards(const AppState& state) {
  namespace ext = launcher_core::external;
  ext::MountGuards guards;
  if (auto home = ext::process_env()("HOME"); home && !home->empty()) guards.home = std::filesystem::path(*home);
  guards.own = {state.data_dir, current_game_dir(state)};
  return guards;
}

launcher_core::Status<AppError> linked_use_notice(const AppState& state, const launcher_core::instance::Link& link) {
  namespace ext = launcher_core::external;
  const auto guards = mount_guards(state);
  // The root's present path is judged first, then the stored mount entry, and the version's game
  // folder last; the first refusal is returned.
  if (auto refusal = ext::mount_refusal(link.root, guards)) return launcher_core::err(refusal_error(*refusal));
  // The folder is read only where it was when mounted.
  for (const auto& r : ext::load_linked_roots(linked_roots(const_cast<AppState&>(state))->file())) {
    if (!launcher_core::paths::same_path(r.path, link.root)) continue;
    if (auto refusal = ext::stored_root_refusal(r, guards))
      return launcher_core::err(refusal_error(*refusal).with_detail(launcher_core::fs::display_path(link.root)));
  }
  // With the root /g/.minecraft, a game folder /g/.minecraft/versions/a passes at once. One at
  // /srv/pack passes only if the version's settings still name it.
  if (!ext::folder_within(link.game_dir, link.root) && !custom_game_dir_still_allowed(link, guards))
    return launcher_core::err(AppError::make("linked.moved", "挂上的目录里的这个版本现在指向别处了，不会跟过去读")
                                  .with_detail(launcher_core::fs::display_path(link.game_dir)));
  return launcher_core::ok_unit();
}

launcher_core::Status<AppError> own_game_dir_notice(const AppState& state, const std::filesystem::path& root) {
  // Checked before the general rules, whose guards also hold the current game directory: this way
  // the player reads that its instances are already there, not the broader refusal.
  if (launcher_core::external::same_folder(root, current_game_dir(state)))
    return launcher_core::err(AppError::make("linked.own_dir", "这就是 Orvi 现在用的游戏目录，里面的实例已经在了"));
  std::error_code ec;
  // symlink_status looks at the entry itself, so even a dangling link of this name marks the
  // folder as a launcher's own. The error code keeps a failed query from throwing.
  if (std::filesystem::exists(std::filesystem::symlink_status(root / ".qorn-store", ec)))
    return launcher_core::err(
        AppError::make("linked.orvi_dir", "这是 Orvi 自己的游戏目录：想用它的话在上面的「游戏目录」里换过去"));
  if (auto refusal = launcher_core::external::mount_refusal(root, mount_guards(state)))
    return launcher_core::err(refusal_error(*refusal));
  return launcher_core::ok_unit();
}

launcher_core::Result<std::optional<launcher_core::linked::FolderFound>, AppError> inspect_folder(
    AppState& state, const std::filesystem::path& folder, bool pick) {
  namespace ext = launcher_core::external;
  namespace lk = launcher_core::linked;
  auto root = ext::resolve_game_root(folder);
  if (!root) {
    // Searched only when the folder gives no game root. A hit returns at once, so the folder above
    // is not considered then.
    auto instances = lk::find_foreign_instances(folder, pick, lk::foreign_places(ext::process_env()));
    if (!instances.empty()) {
      lk::FolderFound found;
      found.kind = "foreign";
      found.instances = linked_roots(state)->remember_instances(instances);
      return std::optional<lk::FolderFound>{std::move(found)};
    }
    if (pick) root = game_root_above_folder(folder);
  }
  // Finding nothing is a success with an empty optional; errors are kept for refused folders.
  if (!root) return std::optional<lk::FolderFound>{};
  // One folder is one mount whatever path reached it: it is remembered with its links resolved.
  root = ext::mount_form(*root);
  // Runs on the resolved form, so a link leading to one of the launcher's own folders is judged by
  // its destination. A refusal returns here, before anything is remembered.
  ORVI_TRY(own, own_game_dir_notice(state, *root));
  (void)own;
  auto service = linked_roots(state);
  std::vector<std::string> hidden;
  bool linked = false;
  for (const auto& r : ext::load_linked_roots(service->file())) {
    if (!ext::same_folder(r.path, *root)) continue;
    // A mount whose path was since replaced by a link to this folder is not in use here: the pick
    // offers to mount it again, which records where it leads now.
    if (ext::stored_root_refusal(r, mount_guards(state)) == ext::MountRefusal::Moved) continue;
    // The first usable entry supplies the hidden list. Without one, hidden stays empty and linked
    // stays false.
    linked = true;
    hidden = r.hidden;
    break;
  }
  service->remember(ext::root_id(*root), *root);
  lk::FolderFound found;
  found.root = lk::linked_root_view(*root, hidden, ext::official_game_root(ext::process_env()));
  found.linked = linked;
  return std::optional<lk::FolderFound>{std::move(found)};
}

}  // namespace launcher_app::services
