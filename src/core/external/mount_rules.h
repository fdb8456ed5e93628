// Which folders may be mounted as another launcher's game folder: never the player's home or a
// system folder, nor a folder holding one of them, nor the launcher's own folders (its data folder
// and game folder, or a folder inside them or holding them), since a mounted folder is listed,
// launched and exported as an instance's. The rules hold for a remembered folder as much as for a
// new pick: they are asked again each time the list is read and before a folder's files are used.
// Folders are compared as the same folder on disk (device and inode), so a link, a bind mount or
// another spelling reaches the same answer: a folder holds the home when a folder on the walk up
// from the home is it; `mount_form` gives the one path a folder is remembered under.
#pragma once

#include <filesystem>
#include <optional>
#include <vector>

namespace launcher_core::external {

// `Moved` only for a remembered folder (see `stored_root_refusal`): its path now leads elsewhere.
enum class MountRefusal { Home, System, Own, Moved };

struct MountGuards {
  std::optional<std::filesystem::path> home;
  std::vector<std::filesystem::path> own;  // the launcher's data folder, its game folder
};

// Why `root` may not be mounted, or nullopt when it may.
std::optional<MountRefusal> mount_refusal(const std::filesystem::path& root, const MountGuards& guards);

// Whether `inner` is `outer` or lies below it, after both are resolved.
bool folder_within(const std::filesystem::path& inner, const std::filesystem::path& outer);

// The folder's path with every link resolved (the path itself when that fails).
std::filesystem::path mount_form(const std::filesystem::path& root);

// Whether two paths name one folder on disk (the lexical comparison when either is missing).
bool same_folder(const std::filesystem::path& a, const std::filesystem::path& b);

}  // namespace launcher_core::external
