#include "core/fs/walk.h"

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <memory>
#include <string_view>
#include <utility>

namespace launcher_core::fs {

namespace fsys = std::filesystem;

namespace {

using WalkListing = std::unique_ptr<DIR, int (*)(DIR*)>;

// A listing of the folder open at `fd` (taken over); none when it cannot be listed.
WalkListing walk_listing_of(int fd) {
  WalkListing listing(::fdopendir(fd), &::closedir);
  if (!listing) ::close(fd);
  return listing;
}

// One folder being listed: its listing, its path and its depth.
struct WalkLevel {
  WalkListing dir;
  fsys::path path;
  int depth;
};

}  // namespace

void walk_tree(const fsys::path& root, const TreeWalk& walk) {
  const int fd = ::open(root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd >= 0) walk_tree(fd, root, walk);
}

void walk_tree(int root_fd, const fsys::path& root_dir, const TreeWalk& walk) {
  const auto root = entry_of_fd(root_fd);
  if (!root) {
    ::close(root_fd);
    return;
  }
  WalkListing top = walk_listing_of(root_fd);
  if (!top) return;
  std::vector<WalkLevel> open;
  open.push_back(WalkLevel{std::move(top), root_dir, 0});
  while (!open.empty()) {
    if (walk.stopping && walk.stopping()) return;
    WalkLevel& here = open.back();
    const dirent* e = ::readdir(here.dir.get());
    if (e == nullptr) {
      open.pop_back();
      continue;
    }
    const std::string_view name = e->d_name;
    if (name == "." || name == "..") continue;
    const int here_fd = ::dirfd(here.dir.get());
    // Every folder entered lies on the root's file system and mount, so that is the place an
    // entry must share.
    const auto seen = entry_at(here_fd, e->d_name);
    if (!seen) continue;
    if (leads_out(*seen, *root)) {
      if (walk.led_out) walk.led_out(e->d_name, *seen, here.path);
      continue;
    }
    if (!seen->is_dir()) {
      if (walk.file) walk.file(here_fd, e->d_name, *seen, here.path);
      continue;
    }
    if (walk.take && walk.take(e->d_name, *seen, here.path)) continue;
    if (!walk.enter || !walk.enter(name, here.depth)) continue;
    const int child = open_seen_folder(here_fd, e->d_name, *seen, *root);
    if (child < 0) continue;
    WalkListing listing = walk_listing_of(child);
    if (listing) open.push_back(WalkLevel{std::move(listing), here.path / e->d_name, here.depth + 1});
  }
}

std::optional<std::vector<Listed>> list_within(const fsys::path& within, const fsys::path& dir) {
  Entry place;
  const int fd = open_within(within, dir, &place);
  if (fd < 0) return std::nullopt;
  // The folder itself is on `within`'s place (open_within checked every step).
  WalkListing listing = walk_listing_of(fd);
  if (!listing) return std::nullopt;
  std::vector<Listed> out;
  while (true) {
    errno = 0;
    const dirent* e = ::readdir(listing.get());
    if (e == nullptr) {
      if (errno != 0) return std::nullopt;
      break;
    }
    const std::string_view name = e->d_name;
    if (name == "." || name == "..") continue;
    Listed item{dir / e->d_name, entry_at(::dirfd(listing.get()), e->d_name)};
    item.leads_out = item.entry && leads_out(*item.entry, place);
    out.push_back(std::move(item));
  }
  return out;
}

std::vector<Listed> own_entries(const fsys::path& within, const fsys::path& dir) {
  std::vector<Listed> out;
  for (auto& item : list_within(within, dir).value_or(std::vector<Listed>{}))
    if (item.entry && !item.leads_out) out.push_back(std::move(item));
  return out;
}

}  // namespace launcher_core::fs
