// Clean-up of unfinished modpack imports: a pack import works in "<game dir>/.qorn-tmp/import-…"
// (in "instances/.qorn-tmp/import-…" when `instances` lies on another mount) and leaves the
// folder behind when it fails, so a retry can reuse what it downloaded. Folders that no job can
// use any more are removed; those of retryable pack jobs stay up to 7 days (or for as long as
// their job runs).
#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "base/clock.h"
#include "core/fs/set_aside.h"
#include "core/jobs/job_center.h"

namespace launcher_core::modpack {

// What the removal of an import's work folder logs.
inline constexpr fs::RemovalLines kPackImportRemoval{"launcher_core::modpack", "已清理没做完的整合包导入",
                                                    "清理整合包导入的临时目录失败"};

// "import-" + the pack key, every character other than ASCII letters, digits and "-" as "_".
std::string pack_import_folder_name(std::string_view pack_key);

// The folder an import's work folder lies in: the game directory's `.qorn-tmp`, or one inside
// `instances` when that lies on another mount (fs/stage.h), so the one rename that places the
// instance never crosses one.
std::filesystem::path pack_import_root(const std::filesystem::path& game_dir);
// Every folder work folders of imports may lie in (what the sweeps below look at).
std::vector<std::filesystem::path> pack_import_roots(const std::filesystem::path& game_dir);

// The folder names to keep: one for every job (live or in the history) whose recipe is a modpack
// install or pack-file import and that is running or paused, or ended failed, cancelled or
// interrupted and is retryable. `file_key` gives the "file-…" key of a pack file (none skips it).
std::set<std::string> pending_pack_import_folders(
    const jobs::JobCenter& center,
    const std::function<std::optional<std::string>(const std::filesystem::path&)>& file_key);

// Import jobs cut off by a stop after their one rename (their work folder names the instance in
// kImportedAsFile, the folder it moved is gone and the instance is there): their rows end as
// done with that instance and are no longer retryable, so no retry imports the pack again.
// Returns how many were settled.
size_t settle_finished_pack_imports(
    jobs::JobCenter& center, const std::filesystem::path& game_dir,
    const std::function<std::optional<std::string>(const std::filesystem::path&)>& file_key);

// The "import-" folders of the import roots that are not kept (none of a root that is a link).
// With
// `keep_referenced` a kept folder stays whatever its age; without it, only while it is at most
// 7 days old.
std::vector<std::filesystem::path> unfinished_pack_import_folders(const std::filesystem::path& game_dir,
                                                                   const std::set<std::string>& keep,
                                                                   bool keep_referenced, const Clock& clock);

// Removes those folders now (fs/set_aside.h: no link followed, no other mount entered), until
// `stopping` answers true.
void clean_unfinished_pack_imports(const std::filesystem::path& game_dir,
                                   const std::set<std::string>& keep, bool keep_referenced,
                                   const Clock& clock, const std::function<bool()>& stopping = {});

}  // namespace launcher_core::modpack
