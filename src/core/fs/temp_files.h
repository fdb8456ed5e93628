// The atomic writer's temporary files (fs/atomic.h) by the files they were written for: the one
// form of their names, and the sweeps that take what a cut write left where a job knows what it
// was writing. A file is taken only when it has the writer's exact form, is a regular file, and
// lies where the caller knows the launcher wrote: beside a file it names, or in a work folder that
// is the launcher's own.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace launcher_core::fs::atomic {

// The temporary name for a file named `file_name`: "." + the name (cut at a character boundary
// when long, so the whole stays within the 255 bytes a file name may have) + "." + 32 lowercase
// hex digits of a random UUID + ".tmp". Every temporary file of the launcher is named so.
std::string temp_name_for(std::string_view file_name);
// Whether `name` is a temporary name temp_name_for gives for `file_name` (any hex).
bool is_temp_file_of(std::string_view name, std::string_view file_name);

// Deletes the temporary files that writes of the files `targets` left beside them: in each
// target's folder, those named as temp_name_for gives for that target's name, never another file
// of that folder. Each folder is listed once, however many targets lie in it; a folder that is
// gone is skipped. For a job that knows what it wrote (a pack update's record) and settles what a
// kill cut. Returns how many went; problems are logged.
size_t sweep_temp_files_for(const std::vector<std::filesystem::path>& targets);
// The same where a write of this very run may be under way beside the targets (the game folder's
// libraries, a version's natives, the legacy assets, which an install, a repair and a launch's
// preparing of another instance may write at once): only temporaries whose status last changed
// before `changed_before_unix_ms` go (the run's start, `fs::this_run()`: what a write of an earlier
// run left when it was cut); one this run is writing is never taken.
size_t sweep_temp_files_for(const std::vector<std::filesystem::path>& targets, std::int64_t changed_before_unix_ms);
// Deletes every temporary file (names as temp_path_for gives) in the folder `root` and the folders
// below it (fs/walk.h: no link or mount point entered): for a work folder that is the launcher's
// own through and through (a pack import's stage), which a job cut off may have left them anywhere
// in, before the job takes the folder up again. `stopping` ends it between entries. Returns how
// many went.
size_t sweep_stale_temp_files_below(const std::filesystem::path& root, const std::function<bool()>& stopping = {});

}  // namespace launcher_core::fs::atomic
