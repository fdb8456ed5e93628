// Which newly fetched dependencies of a version switch are really new: a fetched jar is left out
// when the mods folder (enabled or disabled) or an earlier fetched jar already holds the same
// file by SHA-1 or CurseForge fingerprint, or a mod with one of the same declared mod ids, so
// one library found on both platforms, or already there under another name, is installed once.
// Blocking: it reads every jar of the folder.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace launcher_core::upgrade {

struct FetchedDependency {
  std::string sha1;                          // as the platform stated it (either case)
  std::optional<std::filesystem::path> file;  // the fetched jar when it is on disk
};

// The indexes of `fetched` to install, in order.
std::vector<size_t> new_dependencies(const std::filesystem::path& mods_dir, const std::vector<FetchedDependency>& fetched);

}  // namespace launcher_core::upgrade
