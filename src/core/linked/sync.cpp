/*
 * Keeps the launcher's instance records in step with the versions found in another launcher's
 * folder. A synchronisation takes the folder's lock, scans the folder, lists the instances already
 * linked to it, then updates or mounts each scanned version and finally removes records whose
 * version is gone. A folder that is missing or cannot be scanned ends the run before anything
 * changes. A problem with a single version is logged, left out of the counts, and the loop goes
 * on.
 */
#include "core/linked/sync.h"

#include <algorithm>
#include <map>
#include <memory>
#include <mutex>
#include <set>

#include "base/log.h"
#include "core/fs/json_read.h"
#include "core/fs/remove_tree.h"
#include "core/instance/naming.h"
#include "core/paths.h"

namespace launcher_core::linked {
namespace stdfs = std::filesystem;

namespace {

constexpr std::string_view kSyncTarget = "launcher_core::linked";

// One lock per folder (by path key) for the whole process: the start-up rescan and a mount of the
// same folder never mount one version twice.
std::shared_ptr<std::mutex> root_turn(const std::string& key) {
  // The table holds weak pointers, so a mutex lives only as long as some caller keeps the returned
  // pointer. Lookup and creation happen under `table_mutex`; otherwise two callers with one key
  // could each create a mutex and run side by side.
  static std::mutex table_mutex;  // guards: table
  static std::map<std::string, std::weak_ptr<std::mutex>> table;
  std::lock_guard lock(table_mutex);
  auto& slot = table[key];
  // A new key and an expired entry look the same here: both give null and get a fresh mutex.
  auto held = slot.lock();
  if (!held) {
    held = std::make_shared<std::mutex>();
    slot = held;
  }
  return held;
}

// `root` is stored in the caller's spelling, not as `scan.root`; `up_to_date` compares against
// that same string.
instance::Link link_for(const ForeignRoot& scan, const std::string& root, const ForeignVersion& v) {
  return instance::Link{root, v.name, v.game_dir.string(), scan.launcher};
}

// `c.link` must be set, as it is for everything `linked_instances_of_root` returns. Folders are
// compared as paths, element by element: `/a//b` equals `/a/b`, but `/a/b/` does not and causes an
// update. The group is not compared, so a different group alone never triggers a rewrite.
bool up_to_date(const instance::InstanceConfig& c, const ForeignRoot& scan, const std::string& root,
                const ForeignVersion& v) {
  if (c.game_version != v.game_version || c.loader != v.loader || c.version_id != v.name) return false;
  const auto& l = *c.link;
  return stdfs::path(l.root) == stdfs::path(root) && stdfs::path(l.game_dir) == v.game_dir && l.version == v.name &&
         l.launcher == scan.launcher;
}

bool mount_version(const stdfs::path& game_dir, const ForeignRoot& scan, const std::string& root,
                   const std::optional<std::string>& group, const ForeignVersion& v) {
  // Reserving comes first because it yields the id under which the settings are then written.
  auto id = instance::reserve_instance_folder(game_dir, v.name);
  if (!id) {
    log::warn(kSyncTarget, "挂上版本失败", {{"version", v.name}, {"error", id.error().to_string()}});
    return false;
  }
  auto config = instance::new_instance_config(v.name, v.game_version, v.loader);
  config.version_id = v.name;
  config.group = group;
  config.link = link_for(scan, root, v);
  auto written = instance::write_new_instance_config(game_dir, id.value(), config);
  if (!written) {
    log::warn(kSyncTarget, "挂上版本失败", {{"version", v.name}, {"error", written.error().to_string()}});
    // Without settings the reserved folder would be left over, so it is taken away again. The
    // mount counts as failed whether or not that clean-up works.
    if (auto dir = paths::instance_dir(game_dir, id.value())) {
      (void)fs::remove_tree(dir.value(), {.within = game_dir, .stopping = {}});  // the folder this call reserved, nothing else
    }
    return false;
  }
  return true;
}

bool update_instance(const stdfs::path& game_dir, const std::string& id, const ForeignRoot& scan,
                     const std::string& root, const ForeignVersion& v) {
  auto path = instance::instance_config_path(game_dir, id);
  if (!path) {
    log::warn(kSyncTarget, "更新挂上的实例失败", {{"instance", id}, {"error", path.error().to_string()}});
    return false;
  }
  // The settings are read again from disk instead of reusing the listed copy, so changes saved
  // since the listing survive. Only the game version, loader, version id and link are replaced;
  // the other fields go back as they were read.
  auto read = instance::read_instance_config(path.value());
  if (!read) {
    log::warn(kSyncTarget, "更新挂上的实例失败", {{"instance", id}, {"error", read.error().to_string()}});
    return false;
  }
  if (!read.value()) return false;  // deleted meanwhile
  auto config = std::move(*read.value());
  config.game_version = v.game_version;
  config.loader = v.loader;
  config.version_id = v.name;
  config.link = link_for(scan, root, v);
  if (auto saved = instance::write_instance_config(path.value(), config); !saved) {
    log::warn(kSyncTarget, "更新挂上的实例失败", {{"instance", id}, {"error", saved.error().to_string()}});
    return false;
  }
  return true;
}

}  // namespace

std::string SyncReport::to_string() const {
  return "SyncReport { added: " + std::to_string(added) + ", updated: " + std::to_string(updated) +
         ", removed: " + std::to_string(removed) + " }";
}

std::vector<instance::Instance> linked_instances_of_root(const stdfs::path& game_dir, const stdfs::path& root) {
  std::vector<instance::Instance> out;
  // The link is tested before its root is read. Callers rely on this filter and dereference `link`
  // without a check of their own.
  for (auto& i : instance::list_instances(game_dir))
    if (i.config.link && paths::same_path(i.config.link->root, root)) out.push_back(std::move(i));
  return out;
}

Result<bool, instance::InstanceError> remove_linked_instance(const stdfs::path& game_dir, std::string_view id) {
  auto loaded = instance::load_instance_config(game_dir, id);
  if (!loaded) return err(std::move(loaded).error());
  if (!loaded.value() || !loaded.value()->config.link) return false;
  auto dir = paths::instance_dir(game_dir, id);
  if (!dir) return err(instance::InstanceError::unsafe_path(dir.error()));
  std::error_code ec;
  // The settings file goes first, and a failure here returns before any folder is touched. A file
  // that is already gone is no error.
  stdfs::remove(dir.value() / "Orvi" / "instance.json", ec);
  if (ec && !fs::is_not_found_error(ec)) return err(instance::InstanceError::io("删不掉挂上的实例的设置：" + ec.message()));
  // `Orvi` comes before its parent, since the parent can only be empty once it is gone. `remove`
  // deletes empty folders only: if the instance folder also holds `saves`, it stays, and the
  // result is still true.
  for (const stdfs::path& folder : {dir.value() / "Orvi", dir.value()}) {
    std::error_code rm;
    if (!stdfs::remove(folder, rm) || rm)
      log::debug(kSyncTarget, "文件夹不是空的，留着",
                 {{"dir", fs::display_path(folder)}, {"error", rm ? rm.message() : "不存在"}});
  }
  log::info(kSyncTarget, "移除了挂上的实例（别家的文件没动）", {{"instance", std::string(id)}});
  return true;
}

SyncReport sync_linked_root(const stdfs::path& game_dir, const std::string& root, const std::vector<std::string>& hidden,
                            const ForeignReadOptions& options) {
  SyncReport report;
  // `turn` is declared before `lock` so that the mutex outlives the guard; the table alone would
  // not keep it alive.
  auto turn = root_turn(paths::path_key(root));
  std::lock_guard lock(*turn);
  // A folder that cannot be found, such as one on an unplugged drive, must not look like a folder
  // without versions, or all its instances would be removed below.
  if (!external::is_game_root(root)) {
    log::warn(kSyncTarget, "挂上的目录找不到了，先不动", {{"root", root}});
    return report;
  }
  auto scanned = read_foreign_versions(root, options);
  if (!scanned) {
    log::warn(kSyncTarget, "挂上的目录扫不了", {{"root", root}, {"error", scanned.error().message()}});
    return report;
  }
  const ForeignRoot& scan = scanned.value();
  const auto group = instance::normalize_group_name(external::root_display_name(scan.root, scan.launcher));
  // Listed only after the lock is held, so versions mounted by the previous holder are found and
  // not mounted twice.
  auto existing = linked_instances_of_root(game_dir, root);
  for (const auto& v : scan.versions) {
    auto it = std::find_if(existing.begin(), existing.end(),
                           [&](const instance::Instance& i) { return i.config.link->version == v.name; });
    if (it != existing.end()) {
      if (!up_to_date(it->config, scan, root, v) && update_instance(game_dir, it->id, scan, root, v)) ++report.updated;
      continue;
    }
    // Hidden names only stop new mounts. A version that already has an instance was handled above
    // and is updated even if its name is hidden.
    if (std::find(hidden.begin(), hidden.end(), v.name) != hidden.end()) continue;
    if (mount_version(game_dir, scan, root, group, v)) ++report.added;
  }
  // Incomplete and skipped versions count as present, because their folders were seen even though
  // they cannot be mounted. With instances for A, B and C, a scan listing A and an incomplete B
  // removes only C.
  std::set<std::string> present(scan.incomplete.begin(), scan.incomplete.end());
  for (const auto& v : scan.versions) present.insert(v.name);
  for (const auto& s : scan.skipped) present.insert(s.name);
  // `existing` was taken before mounting, so instances added in this run are not considered here.
  for (const auto& i : existing) {
    if (present.contains(i.config.link->version)) continue;
    auto removed = remove_linked_instance(game_dir, i.id);
    if (!removed) {
      log::warn(kSyncTarget, "移除没了的版本失败", {{"instance", i.id}, {"error", removed.error().to_string()}});
    } else if (removed.value()) {
      ++report.removed;
    }
  }
  if (report.changed()) log::info(kSyncTarget, "同步了挂上的目录", {{"root", root}, {"report", report.to_string()}});
  return report;
}

}  // namespace launcher_core::linked
