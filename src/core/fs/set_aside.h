// Removing the large work folders of earlier runs without making the start wait: `set_aside`
// renames a tree beside itself to ".qorn-removing-<32 hex>" (one rename, quick whatever the tree
// holds, and no work of this run can reach it under its old name afterwards), and the caller
// deletes the renamed trees later with `remove_set_aside`, in the background. A tree that a run
// stopped while deleting is found again under that name by `set_aside_in`.
#pragma once

#include <filesystem>
#include <optional>
#include <string_view>
#include <vector>

namespace launcher_core::fs {

inline constexpr std::string_view kSetAsidePrefix = ".qorn-removing-";

bool is_set_aside_name(std::string_view name);

// The tree's new path, or nullopt when nothing is at `tree`. When the rename fails, `tree` itself
// (to be deleted in place).
std::optional<std::filesystem::path> set_aside(const std::filesystem::path& tree);

// The trees set aside in `dir` that are still there (never following links).
std::vector<std::filesystem::path> set_aside_in(const std::filesystem::path& dir);

// Deletes each tree (a link is removed, never followed), logging `done` with the tree's path under
// `log_target`; a failure is logged too, and the next start finds the tree again. Blocking.
void remove_set_aside(const std::vector<std::filesystem::path>& trees, std::string_view log_target,
                      std::string_view done);

}  // namespace launcher_core::fs
