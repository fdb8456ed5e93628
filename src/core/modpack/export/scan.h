// The local scan before an export: an instance's files sorted into export items (mods, disabled
// mods, resource and shader packs, configuration, options, worlds, private data, the rest), each
// pre-selected or not, plus the instance facts the archive writers need. Private data (server
// lists, histories, bookmarks, map data, screenshots, caches, worlds) is listed but never
// pre-selected; the launcher's own folders, logs, installs and other launchers' files are not
// listed at all. Links are never followed or listed. Content-file hashes come from the identity
// cache when it knows the file (folder, name, size and time), else the file is read. Blocking
// and read-only; nothing on disk changes.
#pragma once

#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "core/instance/config.h"
#include "core/modpack/error.h"
#include "core/modpack/export/records.h"

namespace launcher_core::modpack::pack_export {

// Builds the plan of the instance `id` (record `config`) of the launcher game directory `root`.
// Io with the path for a folder or file that cannot be read (a missing game folder too);
// UnsafePath for an id that is no folder name.
Result<ExportPlan, ModpackError> build_export_plan(const std::filesystem::path& root, std::string_view id,
                                                   const instance::InstanceConfig& config);

// Every file below `folder`, rel = prefix + "/" + path below (no prefix: the path below), sorted
// by rel byte-wise. `skip(rel)` true leaves an entry (and all below it) out. Links are left out
// with a warning, as are names that are not UTF-8.
Result<std::vector<ExportFile>, ModpackError> walk_export_folder(
    const std::filesystem::path& folder, const std::string& prefix,
    const std::function<bool(const std::string&)>& skip = {});

// Opens `path` for reading, every folder between `root` and it without following a link and the
// file itself only when it is no link (a device or pipe does not block the open). `root` empty:
// only the last part is checked. -1 with errno set on failure (ELOOP or ENOTDIR for a link, EINVAL
// for a path not below `root`).
int open_without_links(const std::filesystem::path& root, const std::filesystem::path& path);

// One folder item per world folder of `saves` (labelled with the level name), appended to items.
Status<ModpackError> collect_world_items(const std::filesystem::path& game_dir, std::vector<ExportPlanItem>& items);

}  // namespace launcher_core::modpack::pack_export
