// The library list for one computer: turns a resolved version's libraries (for every system at
// once, with rules, native classifiers and several ways of naming a file's source) into the files
// this computer needs: where each lies under the game directory, whether and from where it can be
// downloaded, whether it is a native archive to unpack, and whether it goes on the class path.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "base/result.h"
#include "core/install/error.h"
#include "core/meta/library.h"
#include "core/meta/rules.h"

namespace launcher_core::install::vanilla {

struct LibraryFile {
  std::string name;  // the library's name; for a native archive "<name>:<classifier>"
  std::filesystem::path path;
  std::optional<DownloadItem> download;  // none: the file must already be on disk
  std::optional<std::vector<std::string>> extract;  // native archives only: the exclude prefixes
  bool on_classpath = true;
  bool operator==(const LibraryFile&) const = default;
};

// The files of `libraries` for the environment, in list order (a library's native archive before
// its main file); the first library of a key wins. Libraries the rules refuse are left out, and so
// are names that are no Maven coordinate where one is needed (with a warning). A relative path
// that would leave the libraries folder fails the whole call with UnsafePath.
Result<std::vector<LibraryFile>, InstallError> collect_vanilla_libraries(
    const std::vector<meta::Library>& libraries, const std::filesystem::path& game_dir,
    const meta::RuleEnv& env);

}  // namespace launcher_core::install::vanilla
