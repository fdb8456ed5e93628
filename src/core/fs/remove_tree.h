// The one way the launcher deletes a tree (a folder with everything in it, or a file or a link
// alone), for every removal it makes: a work folder it is done with, a cache, an unused version,
// a world's backups, the leftovers of earlier runs. A removal stays inside its folder, by the one
// walk rule of fs/entry.h (a link or a mount point leads out of its folder):
// - it never follows a link: a link inside the tree goes itself, never what it names, and a
//   link on the way from `within` down to the tree refuses the removal (what lies behind it is
//   another program's);
// - it never leaves the file system and mount of `within`: a mount point on the way down refuses
//   the removal as a link does, and one at or inside the tree (a folder or a file something is
//   mounted on, a bind mount of the same file system included) is left as it is, with what is
//   mounted there, and the removal reports it (EXDEV);
// - each folder is opened from its parent without following links, and checked to be the one it
//   looked at, so nothing swapped in between the look and the open is entered;
// - no depth stops it: it walks down and back up one folder at a time, holding a few
//   descriptors whatever the depth (a folder climbed back to is checked to be the one it left).
// Nothing at the path counts as removed. Blocking; a long removal can be stopped between entries.
#pragma once

#include <filesystem>
#include <functional>
#include <system_error>
#include <utility>

namespace launcher_core::fs {

// The folder a removal stays in: every removal names one (there is no default, and an empty
// path is refused), the folder the launcher owns that the tree lies in.
struct Within {
  Within(std::filesystem::path folder) : path(std::move(folder)) {}  // NOLINT(google-explicit-constructor)
  std::filesystem::path path;
};

struct RemoveOptions {
  // The folder the removal trusts (it may itself be reached through links or be a mount point):
  // every folder below it down to the tree must be a real folder of its file system and mount
  // (no link, no mount point). The tree must lie below it.
  Within within;
  // Asked between entries: once it answers true the removal stops, leaving the rest.
  std::function<bool()> stopping;
  // The tree is a copy the launcher made itself (a half copy, its own stage): a folder of it the
  // launcher's user owns but may not write or search in (a copy of a read-only folder) is opened
  // to its owner before its entries go. Never asked for a player's folder.
  bool own_copy = false;
};

struct TreeRemoval {
  std::error_code error;  // the first failure: what stayed (a refused link or mount among them)
  bool stopped = false;   // `stopping` ended it before the tree was gone
  bool removed() const { return !error && !stopped; }
};

TreeRemoval remove_tree(const std::filesystem::path& tree, const RemoveOptions& options);

// Whether `dir` is a folder (not a link) on another file system or mount than its own folder.
bool is_mount_point(const std::filesystem::path& dir);

// Whether every folder from `within` down to `dir` (both included; `within` itself may be reached
// through links) is a real folder of `within`'s file system and mount, never a link nor a mount
// point: what a sweep checks before it lists `dir`.
bool is_real_folder_within(const std::filesystem::path& within, const std::filesystem::path& dir);

}  // namespace launcher_core::fs
