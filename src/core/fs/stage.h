// Where work that ends in a rename is staged: on the file system and mount of the folder the
// rename moves it into, so the rename never crosses one (it cannot: EXDEV) and what it publishes
// comes whole or not at all, wherever the player keeps that folder (a link to another disk, a
// mount point of its own). The launcher's own work folder (the game directory's `.qorn-tmp`) is
// the stage place while it lies on the target's mount; otherwise a `.qorn-tmp` inside the
// target's folder is. Every sweep of what staged work of one kind leaves looks at both places.
#pragma once

#include <filesystem>
#include <string_view>
#include <system_error>
#include <vector>

namespace launcher_core::fs {

// The stage folder made inside a target's folder when the work folder lies on another mount.
inline constexpr std::string_view kStageFolderName = ".qorn-tmp";

// Whether a rename from a folder at `a` into one at `b` stays on one file system and mount (both
// reached as a rename reaches them, links followed; a path not made yet counts as the nearest
// folder above it that is there). False when either cannot be read.
bool same_mount(const std::filesystem::path& a, const std::filesystem::path& b);

// The folder to stage in for a rename into the folder `target_dir`: `work` when it lies on
// `target_dir`'s mount, else `target_dir/.qorn-tmp`. Nothing is made.
std::filesystem::path stage_folder_for(const std::filesystem::path& work, const std::filesystem::path& target_dir);

// The stage folders a sweep of staged work for `target_dir` looks in: `work`, and
// `target_dir/.qorn-tmp` when that is a real folder (not a link, not a mount point) of
// `target_dir` as it is reached.
std::vector<std::filesystem::path> stage_folders(const std::filesystem::path& work, const std::filesystem::path& target_dir);

// Moves the file `from` onto `to` (replacing it) by a rename; where `to`'s folder lies on another
// mount than `from`, the file is first copied to a temporary file beside `to` (a stage on its
// mount), which the rename then moves in, and `from` goes. The failure, or {}.
std::error_code move_file_onto(const std::filesystem::path& from, const std::filesystem::path& to);

// Whether `ec` is a rename's refusal to cross file systems or mounts.
bool is_cross_device(const std::error_code& ec);

}  // namespace launcher_core::fs
