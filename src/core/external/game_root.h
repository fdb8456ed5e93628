// Another launcher's game folder (a "game root": a folder holding `versions`) looked at without
// writing anything: whether a folder is one, its version folders, which launcher owns it (marker
// files and the official launcher's place), how many versions it holds, its group name, and the
// folder each of its versions runs in (the owning launcher's settings, or what the version folder
// holds). Nothing here fails or writes; unreadable things count as absent.
#pragma once

#include <system_error>

#include "base/result.h"

#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "core/external/launcher.h"

namespace launcher_core::external {

struct VersionDir {
  std::string name;
  std::filesystem::path path;
  bool operator==(const VersionDir&) const = default;
};

// The root's `versions` is a directory (links followed).
bool is_game_root(const std::filesystem::path& root);
// The folder itself when it is a game root, else its `.minecraft` when that is one.
std::optional<std::filesystem::path> resolve_game_root(const std::filesystem::path& folder);
// The real subfolders of `versions` (no links) with valid UTF-8 names, by the bytes of the name.
// A listing that fails part way is an error, never a shorter list: what it left out is not gone.
Result<std::vector<VersionDir>, std::error_code> read_version_dirs(const std::filesystem::path& root);
// The same, empty when the listing fails.
std::vector<VersionDir> list_version_dirs(const std::filesystem::path& root);

#ifdef ORVI_TEST_SEAMS
// Test builds: from now on every listing of a `versions` folder fails with `error`, at the opening
// or once `after` entries were read; nullopt lists as usual again. The tests run as the superuser,
// whom no file permission stops from listing a folder.
struct VersionListingFault {
  bool at_open = false;
  std::size_t after = 0;
  std::error_code error = std::make_error_code(std::errc::io_error);
};
void set_version_listing_fault(std::optional<VersionListingFault> fault);
#endif
bool any_version_folder_has(const std::vector<VersionDir>& dirs, const std::string& entry);
// Pcl, Hmcl, Official (the root is `official_root` as a folder on disk, whatever path reaches
// either) or Other.
Launcher detect_launcher(const std::filesystem::path& root, const std::optional<std::filesystem::path>& official_root);
// The version folders that hold their "<name>.json" as a regular file.
std::size_t count_installed_versions(const std::filesystem::path& root);
// "官方启动器"; else the root's own name unless empty or ".minecraft"; else its parent's name; else
// the launcher's label.
std::string root_display_name(const std::filesystem::path& root, Launcher launcher);

// ---- the folder a version runs in ----
// "key: value" lines (last wins; quotes and BOMs stripped) of a settings file, for the given keys.
std::map<std::string, std::string> read_colon_settings(const std::filesystem::path& file,
                                                       const std::vector<std::string>& keys);
// `PCL/Setup.ini` of the folder, completed by `PCL/config.v1.yml`.
std::map<std::string, std::string> read_pcl_settings(const std::filesystem::path& folder,
                                                     const std::vector<std::string>& keys);
// The version folder's `mods`, else `saves`, holds an entry.
bool has_isolated_content(const std::filesystem::path& version_dir);

struct GameDirInputs {
  std::filesystem::path root;
  std::filesystem::path version_dir;
  Launcher launcher = Launcher::Other;
  bool modded = false;
  bool non_release = false;
  // Folders a custom game directory of another launcher may never be or lie in (this launcher's
  // data folder and game directory); the home folder and file-system roots are refused always.
  std::vector<std::filesystem::path> refused_custom;
  std::optional<std::filesystem::path> home;
};
// The root, the version folder or (HMCL) a custom folder.
std::filesystem::path foreign_game_dir(const GameDirInputs& in);

}  // namespace launcher_core::external
