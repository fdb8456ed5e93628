// Asset indexes and the legacy asset layouts. An asset index maps every asset name to an object
// stored once under its SHA-1 (assets/objects/<2>/<hash>); old indexes also want the assets as
// named files, in <game dir>/resources (`map_to_resources`) or assets/virtual/<index id>
// (`virtual`). Each copy goes to a temporary file that is renamed into place, so a target that
// exists is always whole and is never touched again.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "base/result.h"
#include "core/install/error.h"
#include "core/json/json.h"

namespace launcher_core::install::vanilla {

namespace json = launcher_core::json;

struct AssetObject {
  std::string hash;
  uint64_t size = 0;
  bool operator==(const AssetObject&) const = default;
};
ORVI_JSON_RECORD(AssetObject, "AssetObject", ORVI_FIELD(hash, "hash"), ORVI_FIELD(size, "size"))

struct AssetIndex {
  std::map<std::string, AssetObject> objects;  // by asset name, byte order
  bool is_virtual = false;
  bool map_to_resources = false;
  bool operator==(const AssetIndex&) const = default;
};
ORVI_JSON_RECORD(AssetIndex, "AssetIndex", ORVI_FIELD(objects, "objects"),
                 ORVI_FIELD(is_virtual, "virtual", json::kDefault),
                 ORVI_FIELD(map_to_resources, "map_to_resources", json::kDefault))

// The official asset object server; an object's address is <base>/<first two>/<hash>.
inline constexpr std::string_view kAssetObjectBase = "https://resources.download.minecraft.net";
std::string asset_object_url(std::string_view hash);

// Reads an asset index file (strictly). Failure: AssetIndex with the index id.
Result<AssetIndex, InstallError> parse_asset_index(std::string_view id, std::string_view bytes);

// The download items of the index's objects, one per distinct hash (the first name in name
// order gives it). A hash that is not 40 hex digits fails with UnsafePath.
Result<std::vector<DownloadItem>, InstallError> asset_object_items(const std::filesystem::path& game_dir,
                                                                   const AssetIndex& index);

// The legacy layout folder an index asks for: resources when `map_to_resources`, else
// assets/virtual/<id> when `virtual`, else none.
Result<std::optional<std::filesystem::path>, InstallError> legacy_asset_folder(
    const std::filesystem::path& game_dir, std::string_view index_id, const AssetIndex& index);

// Copies every object whose named target is missing from the object store into `folder`, in name
// order; a target that exists is skipped. First the writer's temporaries an earlier run's copy
// left beside these targets when a kill cut it go (never one of this run's). Unsafe names and hashes fail with UnsafePath, copy
// failures with Io. Blocking; `stopping`, asked between objects, ends it as a cancelled download
// (what is copied stays, whole).
Status<InstallError> copy_missing_asset_objects(const std::filesystem::path& game_dir,
                                                const std::map<std::string, AssetObject>& objects,
                                                const std::filesystem::path& folder,
                                                const std::function<bool()>& stopping = {});

}  // namespace launcher_core::install::vanilla
