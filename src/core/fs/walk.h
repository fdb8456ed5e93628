// The one walk of the launcher's own folder trees, for every scan, count and sweep: each folder is
// opened from its parent without following a link and checked to be the folder it looked at, and
// no entry that leads out of its folder (fs/entry.h: a link, or a folder or file something is
// mounted on) is entered or handed on. Depth first, one open folder per level, no recursion.
// Blocking.
#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string_view>
#include <vector>

#include "core/fs/entry.h"

namespace launcher_core::fs {

struct TreeWalk {
  // Whether to enter a folder `name` found in a folder `depth` levels below the root (0: the root).
  std::function<bool(std::string_view name, int depth)> enter;
  // Every entry that is not a folder (regular files, and whatever else stands there), with the
  // descriptor of its folder.
  std::function<void(int dir_fd, const char* name, const Entry& seen, const std::filesystem::path& folder)> file;
  // Asked between entries: true ends the walk there.
  std::function<bool()> stopping;
  // A folder it answers true for (it dealt with it) is not entered.
  std::function<bool(const char* name, const Entry& seen, const std::filesystem::path& folder)> take{};
  // Every entry that leads out of its folder (a link, or a mount point), which the walk never
  // enters or hands on otherwise.
  std::function<void(const char* name, const Entry& seen, const std::filesystem::path& folder)> led_out{};
};

// Walks the folder `root` (opened as it is, links followed: the caller's own folder).
void walk_tree(const std::filesystem::path& root, const TreeWalk& walk);
// Walks the folder open at `root_fd` (taken over, closed at the end), whose path is `root`.
void walk_tree(int root_fd, const std::filesystem::path& root, const TreeWalk& walk);

// One entry of a listing.
struct Listed {
  std::filesystem::path path;
  std::optional<Entry> entry;  // none when it cannot be read
  bool leads_out = false;      // a link or a mount point: never entered, counted or removed
};

// The entries directly in `dir`, reached from `within` as `open_within` does (fs/entry.h; `dir`
// may be `within` itself); none when `dir` cannot be reached that way or listed.
std::optional<std::vector<Listed>> list_within(const std::filesystem::path& within, const std::filesystem::path& dir);

// Those entries of `list_within` that can be read and stay in `dir`.
std::vector<Listed> own_entries(const std::filesystem::path& within, const std::filesystem::path& dir);

}  // namespace launcher_core::fs
