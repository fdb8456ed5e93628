// Linked instances: the launcher's own instance records that stand for the versions of a mounted
// folder of another launcher and play in place. `sync_linked_root` brings one folder's linked
// instances in step (mounts new versions, updates changed ones, removes those whose folder is
// gone) and never writes into the other launcher's folder; two synchronisations of one folder
// (by path key) take turns. Removing a linked instance deletes only this launcher's record and
// its folders when they are left empty.
#pragma once

#include <cstddef>
#include <filesystem>
#include <string>
#include <vector>

#include "base/result.h"
#include "core/instance/config.h"
#include "core/linked/foreign_versions.h"

namespace launcher_core::linked {

struct SyncReport {
  std::size_t added = 0;
  std::size_t updated = 0;
  std::size_t removed = 0;
  bool changed() const { return added + updated + removed != 0; }
  // "SyncReport { added: 1, updated: 0, removed: 2 }"
  std::string to_string() const;
};

// The instances of the game directory linked to the folder (by path key), in list order.
std::vector<instance::Instance> linked_instances_of_root(const std::filesystem::path& game_dir,
                                                         const std::filesystem::path& root);

// true: removed; false: no such instance, or not a linked one. Other launchers' files are never
// touched.
Result<bool, instance::InstanceError> remove_linked_instance(const std::filesystem::path& game_dir,
                                                             std::string_view id);

// Brings the folder's linked instances in step; true when anything was mounted, updated or
// removed. Never fails (problems are logged). Blocking.
SyncReport sync_linked_root(const std::filesystem::path& game_dir, const std::string& root,
                            const std::vector<std::string>& hidden, const ForeignReadOptions& options);

}  // namespace launcher_core::linked
