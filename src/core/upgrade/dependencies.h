// Which newly fetched dependencies of a version switch are really new: a fetched jar is left out
// when a switched-on jar of the mods folder is the same file (by SHA-1 or CurseForge fingerprint),
// or when an earlier fetched jar is the same file or declares one of the same mod ids, so one
// library found on both platforms is installed once. A switched-off copy does not count: the game
// does not load it, and the new library is installed beside it.
// Blocking: it reads every jar of the folder.
#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace launcher_core::upgrade {

struct FetchedDependency {
  std::string sha1;                          // as the platform stated it (either case)
  std::optional<std::filesystem::path> file;  // the fetched jar when it is on disk
};

// The indexes of `fetched` to install, in order. Once `stopping` (when given) answers true no
// further jar is read and the answer is incomplete: the caller asks `stopping` again before using it.
std::vector<size_t> new_dependencies(const std::filesystem::path& mods_dir, const std::vector<FetchedDependency>& fetched,
                                     const std::function<bool()>& stopping = {});

}  // namespace launcher_core::upgrade
