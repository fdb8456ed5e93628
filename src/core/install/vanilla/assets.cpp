/*
 * Reads an asset index, lists its objects for download and lays out named copies for old indexes.
 * parse_asset_index comes first; asset_object_items turns its result into downloads,
 * legacy_asset_folder picks the folder for named copies, if one is wanted, and
 * copy_missing_asset_objects fills it. The copy reads from the object store, so the downloads must
 * have finished before it runs.
 */
#include "core/install/vanilla/assets.h"

#include <optional>
#include <unordered_set>
#include <vector>

#include "core/fs/atomic.h"
#include "core/fs/set_aside.h"
#include "core/fs/temp_files.h"
#include "core/kill_point.h"
#include "core/paths.h"

namespace launcher_core::install::vanilla {

namespace stdfs = std::filesystem;

namespace {
// The hashes asset_object_path accepts: 40 hexadecimal digits, either case.
bool is_object_hash(std::string_view hash) {
  if (hash.size() != 40) return false;
  for (char c : hash)
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'))) return false;
  return true;
}
}  // namespace

// The first two digits become the folder: a hash starting with "ab12" lies under the base at
// ab/ab12 and so on. The hash is not checked here; asset_object_items does that before it calls.
std::string asset_object_url(std::string_view hash) {
  std::string url(kAssetObjectBase);
  url += '/';
  url += hash.substr(0, 2);
  url += '/';
  url += hash;
  return url;
}

Result<AssetIndex, InstallError> parse_asset_index(std::string_view id, std::string_view bytes) {
  auto parsed = json::from_json<AssetIndex>(bytes);
  if (!parsed) return err(InstallError::asset_index(std::string(id), parsed.error().to_string()));
  return std::move(parsed).value();
}

Result<std::vector<DownloadItem>, InstallError> asset_object_items(const stdfs::path& game_dir,
                                                                   const AssetIndex& index) {
  std::vector<DownloadItem> items;
  items.reserve(index.objects.size());
  // The views point into the index's own strings, which outlive this set, so no hash is copied.
  std::unordered_set<std::string_view> seen;
  seen.reserve(index.objects.size());
  // The objects folder once; each object path is then built as text and split once.
  const std::string objects = (paths::assets_dir(game_dir) / "objects").string() + "/";
  for (const auto& [name, object] : index.objects) {
    if (!seen.insert(object.hash).second) continue;
    if (!is_object_hash(object.hash)) {
      // asset_object_path is called only for its error, so it must reject whatever is_object_hash
      // rejects; if it accepted the hash there would be no error to read.
      return err(InstallError::from_unsafe_path(paths::asset_object_path(game_dir, object.hash).error()));
    }
    std::string path = objects;
    path.append(object.hash, 0, 2).append("/").append(object.hash);
    items.push_back(DownloadItem{{asset_object_url(object.hash)}, stdfs::path(std::move(path)), object.hash, object.size});
  }
  return items;
}

Result<std::optional<stdfs::path>, InstallError> legacy_asset_folder(const stdfs::path& game_dir,
                                                                     std::string_view index_id,
                                                                     const AssetIndex& index) {
  // `map_to_resources` wins when both flags are set, and the index id then plays no part in the
  // path.
  if (index.map_to_resources) return std::optional<stdfs::path>(game_dir / "resources");
  if (!index.is_virtual) return std::optional<stdfs::path>();
  auto folder = paths::join_relative_safe(paths::assets_dir(game_dir) / "virtual", index_id);
  if (!folder) return err(InstallError::from_unsafe_path(std::move(folder).error()));
  return std::optional<stdfs::path>(std::move(folder).value());
}

Status<InstallError> copy_missing_asset_objects(const stdfs::path& game_dir,
                                                const std::map<std::string, AssetObject>& objects,
                                                const stdfs::path& folder,
                                                const std::function<bool()>& stopping) {
  // The targets in name order, up to the first unsafe name (the copy stops there).
  std::vector<stdfs::path> targets;
  // An unsafe name is not returned at once: the names before it are still copied, and the error is
  // reported after the loop.
  std::optional<InstallError> unsafe;
  for (const auto& entry : objects) {
    auto target = paths::join_relative_safe(folder, entry.first);
    if (!target) {
      unsafe = InstallError::from_unsafe_path(std::move(target).error());
      break;
    }
    targets.push_back(std::move(target).value());
  }
  // What a copy of an earlier run left beside its target when a kill cut it (the writer's
  // temporary) goes, each folder listed once; one a launch of this run is copying stays.
  fs::atomic::sweep_temp_files_for(targets, fs::this_run().unix_ms);
  auto it = objects.begin();
  // `targets` can be shorter than `objects`, but both follow the map's name order from its start,
  // so the two iterators stay in step. The loop must end with the targets.
  for (auto target = targets.begin(); target != targets.end(); ++it, ++target) {
    if (stopping && stopping()) return err(InstallError::from_download({DownloadFailure::Kind::Cancelled, {}}));
    std::error_code ec;
    // Anything at the target counts as done: targets only ever appear whole (temporary file,
    // then rename).
    if (stdfs::symlink_status(*target, ec).type() != stdfs::file_type::not_found && !ec) continue;
    // Hashes are checked again because this function takes a bare map, which need not have passed
    // through asset_object_items.
    auto source = paths::asset_object_path(game_dir, it->second.hash);
    if (!source) return err(InstallError::from_unsafe_path(std::move(source).error()));
    const stdfs::path parent = target->parent_path();
    stdfs::create_directories(parent, ec);
    if (ec) return err(InstallError::io_error(parent, ec));
    const stdfs::path temp = fs::atomic::temp_path_for(*target);
    stdfs::copy_file(*source, temp, stdfs::copy_options::overwrite_existing, ec);
    if (!ec) kill_point("legacy-asset-copied");
    if (!ec) ec = fs::atomic::rename_with_retry(temp, *target);
    // Handles a failed copy and a failed rename alike. The temporary is removed with a separate
    // error code, so the cause in `ec` survives for the report.
    if (ec) {
      std::error_code ignored;
      stdfs::remove(temp, ignored);
      return err(InstallError::io_error(*target, ec));
    }
  }
  if (unsafe) return err(std::move(*unsafe));
  return ok_unit();
}

}  // namespace launcher_core::install::vanilla
