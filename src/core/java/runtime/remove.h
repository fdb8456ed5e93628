// Deleting a runtime the launcher downloaded: only a folder directly inside the runtimes folder
// and of origin Downloaded. The marker goes first, so a folder that could only be partly removed
// no longer counts as a runtime; then the folder is set aside in the runtimes folder (one rename,
// fs/set_aside.h) and removed under that name. Links inside are removed, never followed.
// Blocking; `stopping` (the launcher quits) ends the removal between entries, leaving the rest
// under its set-aside name, which the next start finds (`runtime_removal_leftovers`) and removes.
// A folder without its marker under its own name (an install that failed, kept for the next
// install to reuse) is no removal's leftover and stays.
#pragma once

#include <filesystem>
#include <functional>
#include <vector>

#include "base/result.h"
#include "core/fs/set_aside.h"
#include "core/java/java.h"
#include "core/java/runtime/error.h"

namespace launcher_core::java::runtime {

Status<JavaRuntimeError> delete_downloaded_java(const std::filesystem::path& home,
                                                const std::filesystem::path& runtimes_dir,
                                                JavaOrigin origin, const std::function<bool()>& stopping = {});

// What removals of earlier runs left set aside in the runtimes folder, for the start to remove in
// the background (`fs::remove_set_aside`), the runtimes folder reached as it is (a link or a mount
// point of the player's too); nothing behind a link or a mount inside it is touched.
std::vector<fs::SetAsideTree> runtime_removal_leftovers(const std::filesystem::path& runtimes_dir);

}  // namespace launcher_core::java::runtime
