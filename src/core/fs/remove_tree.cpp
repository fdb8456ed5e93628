#include "core/fs/remove_tree.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdint>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/fs/entry.h"
#include "core/kill_point.h"

namespace launcher_core::fs {

namespace {

// The folders on the way down that keep their listing open; above them a folder is opened again
// (through "..", checked to be the folder it was) when the removal climbs back to it, so a tree
// of any depth is removed with a few descriptors.
constexpr size_t kOpenLevels = 32;

std::error_code last_error() { return {errno, std::generic_category()}; }


// A descriptor, closed when it goes.
struct Descriptor {
  int fd = -1;
  Descriptor() = default;
  explicit Descriptor(int f) : fd(f) {}
  Descriptor(Descriptor&& o) noexcept : fd(std::exchange(o.fd, -1)) {}
  Descriptor(const Descriptor&) = delete;
  Descriptor& operator=(const Descriptor&) = delete;
  Descriptor& operator=(Descriptor&& o) noexcept {
    std::swap(fd, o.fd);
    return *this;
  }
  ~Descriptor() {
    if (fd >= 0) ::close(fd);
  }
};

using Listing = std::unique_ptr<DIR, int (*)(DIR*)>;

// The test build can hold the first stoppable removal of the run after its first entry is gone,
// so a test can quit in the middle of it.
void hold_in_the_middle_for_test() {
  static std::atomic<bool> held{false};
  if (!held.exchange(true)) hold_at_test_gate("ORVI_TEST_HOLD_REMOVAL_MIDWAY");
}

// One folder on the way down: what it was when opened, its name in the folder above, its listing
// (none once let go, for a deep tree), and the entries of it that stay.
struct Level {
  Level(const Entry& n, std::string nm, Listing l) : node(n), name(std::move(nm)), listing(std::move(l)) {}
  Entry node;
  std::string name;
  Listing listing;
  std::set<std::string> kept;
  bool whole = true;
};

struct Removal {
  Removal(const std::function<bool()>& s, bool own) : stopping(s), own_copy(own) {}
  Entry place;  // the trusted folder's: nothing on another file system or mount is entered
  const std::function<bool()>& stopping;
  bool own_copy;
  std::error_code error;  // the first failure
  bool stopped = false;
  bool entry_removed = false;

  bool should_stop() {
    if (!stopped && stopping && stopping()) stopped = true;
    return stopped;
  }
  void fail(std::error_code ec) {
    if (!error) error = ec;
  }
  void removed_one() {
    if (!entry_removed && stopping) hold_in_the_middle_for_test();
    entry_removed = true;
  }
};

// Opens the folder `name` in `dir_fd` when it is still the folder `seen` (no link, no mount
// swapped in between the look and the open); -1 otherwise, with the failure noted.
int open_same_folder(int dir_fd, const char* name, const Entry& seen, Removal& r) {
  const int fd = open_seen_folder(dir_fd, name, seen, r.place);
  if (fd < 0) r.fail(last_error());
  return fd;
}

// In the launcher's own copy, a folder of the launcher's user that its owner may not write or
// search in (opened at `fd`, checked to be the one looked at) is opened to its owner, so its
// entries can go.
void open_to_owner(int fd, const Entry& node, const Removal& r) {
  constexpr mode_t kOwnerWrites = S_IWUSR | S_IXUSR;
  if (!r.own_copy || (node.mode & kOwnerWrites) == kOwnerWrites) return;
  struct stat st {};
  if (::fstat(fd, &st) == 0 && st.st_uid == ::geteuid()) (void)::fchmod(fd, (st.st_mode & 07777) | kOwnerWrites);
}

// A listing of the folder open at `fd` (taken over); none, with the failure noted, when it cannot
// be listed.
Listing list_folder(int fd, Removal& r) {
  Listing listing(::fdopendir(fd), &::closedir);
  if (!listing) {
    r.fail(last_error());
    ::close(fd);
  }
  return listing;
}

// The next entry of `level` to remove (none once its listing is through; `ok` false when the
// listing failed).
const dirent* next_entry(Level& level, Removal& r, bool& ok) {
  while (true) {
    errno = 0;
    const dirent* e = ::readdir(level.listing.get());
    if (e == nullptr) {
      ok = errno == 0;
      if (!ok) r.fail(last_error());
      return nullptr;
    }
    const std::string_view name = e->d_name;
    if (name == "." || name == ".." || level.kept.contains(e->d_name)) continue;
    return e;
  }
}

// Opens the level above the deepest one again (its listing was let go), from the deepest one's
// "..", when that is still the folder it was; false otherwise.
bool reopen_above(std::vector<Level>& levels, Removal& r) {
  Level& above = levels[levels.size() - 2];
  const int fd = open_seen_folder(::dirfd(levels.back().listing.get()), "..", above.node, above.node);
  if (fd < 0) {
    r.fail(last_error());  // EXDEV: the tree was moved meanwhile
    return false;
  }
  above.listing = list_folder(fd, r);
  return static_cast<bool>(above.listing);
}

// Deletes everything in the folder `top` (its listing open), in the tree's file system and
// mount only, never following a link, one level at a time with no recursion. False when
// something stays or the removal was stopped.
bool empty_folder(Level top, Removal& r) {
  std::vector<Level> levels;
  levels.push_back(std::move(top));
  while (true) {
    if (r.should_stop()) return false;
    Level& level = levels.back();
    bool listed = true;
    const dirent* e = next_entry(level, r, listed);
    if (e == nullptr) {
      if (!listed) level.whole = false;
      if (levels.size() == 1) return level.whole;
      if (!levels[levels.size() - 2].listing && !reopen_above(levels, r)) return false;
      const bool whole = level.whole;
      std::string name = std::move(level.name);
      levels.pop_back();
      Level& above = levels.back();
      if (!whole || (::unlinkat(::dirfd(above.listing.get()), name.c_str(), AT_REMOVEDIR) != 0 && errno != ENOENT)) {
        if (whole) r.fail(last_error());
        above.kept.insert(std::move(name));
        above.whole = false;
      }
      continue;
    }
    const int fd = ::dirfd(level.listing.get());
    const auto node = entry_at(fd, e->d_name, 0);
    if (!node) {
      if (errno == ENOENT) continue;
      r.fail(last_error());
      level.kept.insert(e->d_name);
      level.whole = false;
      continue;
    }
    if (!node->same_place(r.place)) {  // a mount point (a folder or a file): what is mounted there is not the launcher's
      r.fail(std::make_error_code(std::errc::cross_device_link));
      level.kept.insert(e->d_name);
      level.whole = false;
      continue;
    }
    if (!node->is_dir()) {  // a file, or a link (it goes itself, never what it names)
      if (::unlinkat(fd, e->d_name, 0) != 0 && errno != ENOENT) {
        r.fail(last_error());
        level.kept.insert(e->d_name);
        level.whole = false;
      } else {
        r.removed_one();
      }
      continue;
    }
    const int child = open_same_folder(fd, e->d_name, *node, r);
    if (child >= 0) open_to_owner(child, *node, r);
    Listing listing = child < 0 ? Listing(nullptr, &::closedir) : list_folder(child, r);
    if (!listing) {
      level.kept.insert(e->d_name);
      level.whole = false;
      continue;
    }
    levels.emplace_back(*node, e->d_name, std::move(listing));
    if (levels.size() > kOpenLevels) levels[levels.size() - 1 - kOpenLevels].listing.reset();
  }
}

// Opens the folder `tree` lies in, coming down from `within` (fs/entry.h `open_within`); the
// tree's name in it and `within`'s own entry. Sets `error` (ELOOP or ENOTDIR for a link on the
// way, EXDEV for a mount point, ENOENT for a folder missing, EINVAL for a tree not below `within`).
Descriptor open_tree_folder(const std::filesystem::path& tree, const std::filesystem::path& within,
                            std::filesystem::path& name, Entry& place, std::error_code& error) {
  const auto way = within.empty() ? std::nullopt : steps_below(within, tree);
  if (!way || way->empty()) {
    error = std::make_error_code(std::errc::invalid_argument);
    return Descriptor{};
  }
  name = way->filename();
  Descriptor folder(open_within(within, within / way->parent_path(), &place));
  if (folder.fd < 0) error = last_error();
  return folder;
}

}  // namespace

TreeRemoval remove_tree(const std::filesystem::path& tree, const RemoveOptions& options) {
  Removal r(options.stopping, options.own_copy);
  std::filesystem::path name;
  std::error_code opened;
  const Descriptor folder = open_tree_folder(tree, options.within.path, name, r.place, opened);
  if (folder.fd < 0) {
    if (opened != std::errc::no_such_file_or_directory) r.fail(opened);  // a folder missing on the way: nothing there
    return {r.error, false};
  }
  const auto node = entry_at(folder.fd, name.c_str(), 0);
  if (!node) {
    if (errno != ENOENT) r.fail(last_error());
    return {r.error, false};
  }
  if (!node->same_place(r.place)) {  // a mount point: what is mounted there is not the launcher's
    r.fail(std::make_error_code(std::errc::cross_device_link));
    return {r.error, false};
  }
  if (!node->is_dir()) {  // a file, or a link (it goes itself, never what it names)
    if (::unlinkat(folder.fd, name.c_str(), 0) != 0 && errno != ENOENT) r.fail(last_error());
    return {r.error, false};
  }
  const int fd = open_same_folder(folder.fd, name.c_str(), *node, r);
  if (fd < 0) return {r.error, false};
  open_to_owner(fd, *node, r);
  Listing listing = list_folder(fd, r);
  if (!listing) return {r.error, false};
  if (!empty_folder(Level(*node, name.string(), std::move(listing)), r)) return {r.error, r.stopped};
  if (::unlinkat(folder.fd, name.c_str(), AT_REMOVEDIR) != 0 && errno != ENOENT) r.fail(last_error());
  return {r.error, false};
}

bool is_mount_point(const std::filesystem::path& dir) {
  const auto node = entry_at(AT_FDCWD, dir.c_str(), 0);
  return node && node->is_dir() && leads_out_at(dir);
}

bool is_real_folder_within(const std::filesystem::path& within, const std::filesystem::path& dir) {
  const Descriptor opened(open_within(within, dir));
  return opened.fd >= 0;
}

}  // namespace launcher_core::fs
