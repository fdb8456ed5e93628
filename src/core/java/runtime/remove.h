// Deleting a runtime the launcher downloaded: only a folder directly inside the runtimes folder
// and of origin Downloaded; the marker goes first, so a folder that could only be partly removed
// no longer counts as a runtime. Links inside are removed, never followed. Blocking; `stopping`
// (the launcher quits) ends the removal between entries, leaving a folder without its marker.
#pragma once

#include <filesystem>
#include <functional>

#include "base/result.h"
#include "core/java/java.h"
#include "core/java/runtime/error.h"

namespace launcher_core::java::runtime {

Status<JavaRuntimeError> delete_downloaded_java(const std::filesystem::path& home,
                                                const std::filesystem::path& runtimes_dir,
                                                JavaOrigin origin, const std::function<bool()>& stopping = {});

}  // namespace launcher_core::java::runtime
