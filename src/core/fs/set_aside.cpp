#include "core/fs/set_aside.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <memory>
#include <string>
#include <system_error>

#include "base/log.h"
#include "base/uuid.h"
#include "core/fs/json_read.h"

namespace launcher_core::fs {

namespace {

constexpr size_t kHexLength = 32;
// The old name kept in the new one: a file name holds at most 255 bytes.
constexpr size_t kKeptNameBytes = 200;
// Deeper trees are left as they are (each level holds a descriptor while its folder is emptied).
constexpr int kMaxDepth = 256;

std::error_code last_error() { return {errno, std::generic_category()}; }

// What a sweep knows of an entry: its type, and the file system and mount it lies on (a bind mount
// of a folder of the same file system has the same device, but a mount of its own).
struct Node {
  bool dir = false;
  dev_t device = 0;
  std::uint64_t mount = 0;  // 0 where the system does not tell
  std::uint64_t inode = 0;
  bool same_place(const Node& other) const { return device == other.device && mount == other.mount; }
};

std::optional<Node> node_at(int dir_fd, const char* name, int flags) {
  struct statx sx{};
  if (::statx(dir_fd, name, flags | AT_SYMLINK_NOFOLLOW | AT_NO_AUTOMOUNT, STATX_TYPE | STATX_INO | STATX_MNT_ID, &sx) != 0)
    return std::nullopt;
  Node n;
  n.dir = S_ISDIR(sx.stx_mode);
  n.device = makedev(sx.stx_dev_major, sx.stx_dev_minor);
  n.mount = (sx.stx_mask & STATX_MNT_ID) ? sx.stx_mnt_id : 0;
  n.inode = sx.stx_ino;
  return n;
}

std::optional<Node> node_of(const std::filesystem::path& p) { return node_at(AT_FDCWD, p.c_str(), 0); }
std::optional<Node> node_of_fd(int fd) { return node_at(fd, "", AT_EMPTY_PATH); }

// The old name kept in a set-aside name; empty for a name without one.
std::string_view old_name_of(std::string_view name) {
  name.remove_prefix(kSetAsidePrefix.size());
  if (name.size() <= kHexLength + 1 || name[kHexLength] != '-') return {};
  return name.substr(kHexLength + 1);
}

enum class Outcome { Removed, Stopped, Failed };

struct Removal {
  Node place;  // the swept folder's: nothing elsewhere is entered
  const std::function<bool()>& stopping;
  std::error_code error;  // the first failure
  bool stopped = false;

  bool should_stop() {
    if (!stopped && stopping && stopping()) stopped = true;
    return stopped;
  }
  void fail(std::error_code ec) {
    if (!error) error = ec;
  }
};

// Opens the folder `name` in `dir_fd` when it is still the folder `seen` (no link, no mount
// swapped in between the look and the open); -1 otherwise, with the failure noted.
int open_same_folder(int dir_fd, const char* name, const Node& seen, Removal& r) {
  const int fd = ::openat(dir_fd, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) {
    r.fail(last_error());
    return -1;
  }
  const auto opened = node_of_fd(fd);
  if (!opened || !opened->same_place(r.place) || opened->inode != seen.inode) {
    r.fail(std::make_error_code(std::errc::cross_device_link));
    ::close(fd);
    return -1;
  }
  return fd;
}

// Deletes everything in the folder open at `fd` (taken over), in the swept folder's file system
// and mount only, never following a link. False when something stays or the removal was stopped.
bool empty_folder(int fd, Removal& r, int depth) {
  std::unique_ptr<DIR, int (*)(DIR*)> dir(::fdopendir(fd), &::closedir);
  if (!dir) {
    r.fail(last_error());
    ::close(fd);
    return false;
  }
  bool whole = true;
  while (true) {
    if (r.should_stop()) return false;
    errno = 0;
    const dirent* e = ::readdir(dir.get());
    if (e == nullptr) {
      if (errno != 0) {
        r.fail(last_error());
        whole = false;
      }
      break;
    }
    const std::string_view name = e->d_name;
    if (name == "." || name == "..") continue;
    const auto node = node_at(fd, e->d_name, 0);
    if (!node) {
      if (errno == ENOENT) continue;
      r.fail(last_error());
      whole = false;
      continue;
    }
    if (!node->dir) {
      if (::unlinkat(fd, e->d_name, 0) != 0 && errno != ENOENT) {
        r.fail(last_error());
        whole = false;
      }
      continue;
    }
    if (!node->same_place(r.place) || depth >= kMaxDepth) {
      r.fail(std::make_error_code(depth >= kMaxDepth ? std::errc::filename_too_long : std::errc::cross_device_link));
      whole = false;
      continue;
    }
    const int child = open_same_folder(fd, e->d_name, *node, r);
    if (child < 0 || !empty_folder(child, r, depth + 1)) {
      if (r.stopped) return false;
      whole = false;
      continue;
    }
    if (::unlinkat(fd, e->d_name, AT_REMOVEDIR) != 0 && errno != ENOENT) {
      r.fail(last_error());
      whole = false;
    }
  }
  return whole;
}

Outcome remove_tree(const std::filesystem::path& tree, Removal& r) {
  const auto node = node_of(tree);
  if (!node) {
    if (errno == ENOENT) return Outcome::Removed;
    r.fail(last_error());
    return Outcome::Failed;
  }
  if (!node->dir) {
    if (::unlink(tree.c_str()) != 0 && errno != ENOENT) {
      r.fail(last_error());
      return Outcome::Failed;
    }
    return Outcome::Removed;
  }
  if (!node->same_place(r.place)) {  // a mount point: what is mounted there is not the launcher's
    r.fail(std::make_error_code(std::errc::cross_device_link));
    return Outcome::Failed;
  }
  const int fd = open_same_folder(AT_FDCWD, tree.c_str(), *node, r);
  if (fd < 0) return Outcome::Failed;
  if (!empty_folder(fd, r, 0)) return r.stopped ? Outcome::Stopped : Outcome::Failed;
  if (::rmdir(tree.c_str()) != 0 && errno != ENOENT) {
    r.fail(last_error());
    return Outcome::Failed;
  }
  return Outcome::Removed;
}

}  // namespace

bool is_set_aside_name(std::string_view name) { return name.starts_with(kSetAsidePrefix); }

bool is_real_folder(const std::filesystem::path& dir) {
  const auto node = node_of(dir);
  return node && node->dir;
}

std::optional<SetAsideTree> set_aside(const std::filesystem::path& tree, const RemovalLines& lines) {
  const auto node = node_of(tree);
  if (!node) return std::nullopt;
  const auto parent = node_of(tree.parent_path());
  SetAsideTree out{tree, tree, lines};
  // A mount point stays where it is (the removal refuses it); anything else is renamed.
  if (parent && node->dir && !node->same_place(*parent)) return out;
  const std::string old_name = tree.filename().string().substr(0, kKeptNameBytes);
  const auto renamed = tree.parent_path() / (std::string(kSetAsidePrefix) + uuid::new_simple() + "-" + old_name);
  std::error_code ec;
  std::filesystem::rename(tree, renamed, ec);
  if (!ec) out.tree = renamed;
  return out;
}

std::vector<SetAsideTree> set_aside_in(const std::filesystem::path& dir,
                                       const std::function<RemovalLines(std::string_view old_name)>& lines_for) {
  std::vector<SetAsideTree> out;
  if (!is_real_folder(dir)) return out;
  std::error_code ec;
  for (std::filesystem::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
    const std::string name = it->path().filename().string();
    if (!is_set_aside_name(name)) continue;
    const std::string_view old_name = old_name_of(name);
    out.push_back({old_name.empty() ? it->path() : dir / std::string(old_name), it->path(),
                   lines_for ? lines_for(old_name) : RemovalLines{}});
  }
  return out;
}

namespace {

// One tree, logged with its own lines: true when it is gone.
bool remove_leftover(const SetAsideTree& t, const std::function<bool()>& stopping) {
  const auto folder = node_of(t.tree.parent_path());
  if (!folder) return true;  // its folder is gone: so is the tree
  Removal r{*folder, stopping, {}};
  const Outcome outcome = remove_tree(t.tree, r);
  if (outcome == Outcome::Stopped)
    log::info(t.lines.log_target, "启动器要退出，剩下的留到下次启动再清理", {{"dir", display_path(t.folder)}});
  else if (outcome == Outcome::Failed)
    log::warn(t.lines.log_target, t.lines.failed, {{"error", r.error.message()}, {"dir", display_path(t.folder)}});
  else log::info(t.lines.log_target, t.lines.done, {{"dir", display_path(t.folder)}});
  return outcome == Outcome::Removed;
}

}  // namespace

void remove_set_aside(const std::vector<SetAsideTree>& trees, const std::function<bool()>& stopping) {
  for (const auto& t : trees) {
    remove_leftover(t, stopping);
    if (stopping && stopping()) return;
  }
}

}  // namespace launcher_core::fs
