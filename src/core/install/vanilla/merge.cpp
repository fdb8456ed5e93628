/*
 * Loads single version files and folds a child version into its already merged parent. The merge
 * starts from the parent and lets the child replace what it sets, so a field that
 * merge_version_json does not handle keeps the parent's value. Libraries are compared entry by
 * entry, and the order they leave in matters, because collect_vanilla_libraries takes the first
 * allowed entry of a key.
 */
#include "core/install/vanilla/merge.h"

#include <unordered_map>

#include "core/fs/read.h"
#include "core/paths.h"

namespace launcher_core::install::vanilla {

namespace stdfs = std::filesystem;
using meta::Library;
using meta::MetaError;
using meta::VersionJson;

Result<VersionJson, MetaError> read_version_json(const stdfs::path& game_dir, std::string_view id) {
  auto path = paths::version_json_path(game_dir, id);
  if (!path) return err(MetaError::invalid_id(std::string(id)));
  auto bytes = fs::read_whole_file(*path);
  if (!bytes) {
    // Kept apart from other read failures because version resolution downloads a file only on
    // NotFound, using the id carried here.
    if (bytes.error() == std::errc::no_such_file_or_directory) return err(MetaError::not_found(std::string(id)));
    return err(MetaError::io_error(*path, bytes.error()));
  }
  return meta::parse_version_json(id, *bytes);
}

namespace {

template <class T>
void take_if_present(std::optional<T>& merged, std::optional<T>& child) {
  if (child) merged = std::move(child);
}

// Not symmetric: a child without rules matches a parent entry that has some, but a child with
// rules does not match an entry without them. That entry stays and can serve systems the child's
// rules refuse.
bool same_rules(const Library& child, const Library& parent) {
  if (!child.rules || child.rules->empty()) return true;
  return parent.rules && *parent.rules == *child.rules;
}

bool supersedes(const Library& child, const Library& parent) {
  return child.natives == parent.natives && same_rules(child, parent);
}

std::vector<Library> merge_libraries(std::vector<Library> child, std::vector<Library> parent) {
  if (child.empty()) return parent;
  std::unordered_map<std::string, std::vector<const Library*>> by_key;
  // The map holds pointers into child, so child must not grow until the last lookup is done.
  for (const Library& lib : child) by_key[meta::parse_library_coordinate(lib.name)].push_back(&lib);
  std::vector<Library> kept;
  for (Library& lib : parent) {
    auto it = by_key.find(meta::parse_library_coordinate(lib.name));
    bool dropped = false;
    if (it != by_key.end()) {
      for (const Library* candidate : it->second) {
        if (supersedes(*candidate, lib)) {
          dropped = true;
          break;
        }
      }
    }
    if (!dropped) kept.push_back(std::move(lib));
  }
  child.reserve(child.size() + kept.size());
  // Child [a, b] over parent [b, c] gives [a, b, c] when the child's b supersedes the parent's.
  for (Library& lib : kept) child.push_back(std::move(lib));
  return child;
}

}  // namespace

VersionJson merge_version_json(VersionJson child, VersionJson parent) {
  VersionJson merged = std::move(parent);
  merged.id = std::move(child.id);
  merged.inherits_from.reset();
  take_if_present(merged.type, child.type);
  take_if_present(merged.main_class, child.main_class);
  take_if_present(merged.minecraft_arguments, child.minecraft_arguments);
  // Lists are joined only when both sides have the record; otherwise the side that has it supplies
  // it whole. The older minecraft_arguments string is replaced, not joined.
  if (child.arguments && merged.arguments) {
    auto& into = *merged.arguments;
    for (auto& a : child.arguments->game) into.game.push_back(std::move(a));
    for (auto& a : child.arguments->jvm) into.jvm.push_back(std::move(a));
  } else {
    take_if_present(merged.arguments, child.arguments);
  }
  merged.libraries = merge_libraries(std::move(child.libraries), std::move(merged.libraries));
  take_if_present(merged.asset_index, child.asset_index);
  take_if_present(merged.assets, child.assets);
  take_if_present(merged.downloads, child.downloads);
  take_if_present(merged.java_version, child.java_version);
  take_if_present(merged.logging, child.logging);
  take_if_present(merged.release_time, child.release_time);
  take_if_present(merged.jar, child.jar);
  return merged;
}

}  // namespace launcher_core::install::vanilla
