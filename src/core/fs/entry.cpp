/*
 * Reads an entry's metadata and mount relative to an open folder, and asks other sources for the
 * mount id when statx leaves it out. Whether something leads out of a folder is judged from the
 * entry's type and a comparison of those mounts. A descent reads its top folder's entry once, then
 * for each name looks, judges, opens, and compares the opened descriptor with the look. Nothing is
 * kept between calls.
 */
#include "core/fs/entry.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

namespace launcher_core::fs {

bool Entry::is_dir() const { return S_ISDIR(mode); }
bool Entry::is_link() const { return S_ISLNK(mode); }

namespace {

// The mount id of name_to_handle_at: with no room for the handle it answers EOVERFLOW, the mount id
// told all the same. 0 where the call or the file system has none (EOPNOTSUPP, ENOSYS, EPERM).
std::uint64_t handle_mount_at(int dir_fd, const char* name, int flags) {
  alignas(file_handle) unsigned char room[sizeof(file_handle) + 8] = {};
  auto* handle = reinterpret_cast<file_handle*>(room);
  handle->handle_bytes = 0;
  int mount = 0;
  const int saved = errno;
  // The call refuses flags it does not know, so only AT_EMPTY_PATH is handed on from those meant
  // for statx; by default it does not follow a link at the name.
  const int got = ::name_to_handle_at(dir_fd, name, handle, &mount, flags & AT_EMPTY_PATH);
  const bool told = got == 0 || errno == EOVERFLOW;
  errno = saved;
  return told && mount > 0 ? static_cast<std::uint64_t>(mount) : 0;
}

// The `mnt_id:` line of the descriptor's fdinfo; 0 where there is none to read.
std::uint64_t fdinfo_mount_of(int fd) {
  char path[64];
  std::snprintf(path, sizeof path, "/proc/self/fdinfo/%d", fd);
  std::FILE* info = std::fopen(path, "re");
  if (!info) return 0;
  char line[128];
  unsigned long long id = 0;
  while (std::fgets(line, sizeof line, info))
    if (std::sscanf(line, "mnt_id: %llu", &id) == 1) break;
  std::fclose(info);
  return id;
}

}  // namespace

std::uint64_t mount_at(int dir_fd, const char* name, int flags, std::uint64_t inode) {
  const int saved = errno;
  std::uint64_t mount = handle_mount_at(dir_fd, name, flags);
  // fdinfo describes an open descriptor, so `dir_fd` can be read directly here, while a named
  // entry must be opened first.
  if (mount == 0 && (flags & AT_EMPTY_PATH) != 0 && name[0] == '\0') {
    mount = fdinfo_mount_of(dir_fd);
  } else if (mount == 0) {
    // Opened as a path only (a link itself, nothing read, nothing mounted); still the entry asked
    // about once open, or its mount is not this one's.
    const int fd = ::openat(dir_fd, name, O_PATH | O_NOFOLLOW | O_CLOEXEC);
    struct stat st {};
    if (fd >= 0 && ::fstat(fd, &st) == 0 && (inode == 0 || st.st_ino == inode)) mount = fdinfo_mount_of(fd);
    if (fd >= 0) ::close(fd);
  }
  // A failed probe leaves no trace in errno; the answer 0 is the only sign of it.
  errno = saved;
  return mount;
}

std::optional<Entry> entry_at(int dir_fd, const char* name, int flags) {
  struct statx sx {};
  if (::statx(dir_fd, name, flags | AT_SYMLINK_NOFOLLOW | AT_NO_AUTOMOUNT,
              STATX_TYPE | STATX_SIZE | STATX_BLOCKS | STATX_NLINK | STATX_MTIME | STATX_INO | STATX_MNT_ID, &sx) != 0)
    return std::nullopt;
  Entry e;
  e.mode = sx.stx_mode;
  e.size = sx.stx_size;
  e.modified = sx.stx_mtime.tv_sec;
  e.modified_nsec = sx.stx_mtime.tv_nsec;
  e.device = makedev(sx.stx_dev_major, sx.stx_dev_minor);
  // The mask tells what the kernel filled in; without its bit `stx_mnt_id` holds no answer.
  e.mount = (sx.stx_mask & STATX_MNT_ID) ? sx.stx_mnt_id : mount_at(dir_fd, name, flags, sx.stx_ino);
  e.inode = sx.stx_ino;
  e.blocks = sx.stx_blocks;
  e.links = sx.stx_nlink;
  return e;
}

std::optional<Entry> entry_of_fd(int fd) { return entry_at(fd, "", AT_EMPTY_PATH); }

bool leads_out(const Entry& entry, const Entry& folder) { return entry.is_link() || !entry.same_place(folder); }

bool leads_out_at(const std::filesystem::path& path) {
  const auto plain = path.lexically_normal();
  // A trailing separator leaves no filename: `/a/b/` gives the name `b` through its parent path,
  // and `/a` as the folder to look from.
  const auto name = plain.has_filename() ? plain.filename() : plain.parent_path().filename();
  if (name.empty() || name == "." || name == "..") return false;
  const auto folder_path = (plain.has_filename() ? plain : plain.parent_path()).parent_path();
  // A bare name such as `b` has an empty parent path, which stands for the current folder.
  const int folder_fd = ::open(folder_path.empty() ? "." : folder_path.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
  if (folder_fd < 0) return false;
  const auto folder = entry_of_fd(folder_fd);
  const auto node = entry_at(folder_fd, name.c_str());
  ::close(folder_fd);
  return folder && node && leads_out(*node, *folder);
}

int open_seen_folder(int dir_fd, const char* name, const Entry& seen, const Entry& place) {
  const int fd = ::openat(dir_fd, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return -1;
  const auto opened = entry_of_fd(fd);
  // Checked on the descriptor, which a later rename cannot point elsewhere. Both tests are needed,
  // as an inode number is unique only within its file system.
  if (!opened || !opened->same_place(place) || opened->inode != seen.inode) {
    ::close(fd);
    errno = EXDEV;
    return -1;
  }
  return fd;
}

std::optional<std::filesystem::path> steps_below(const std::filesystem::path& within, const std::filesystem::path& dir) {
  const auto plain = [](const std::filesystem::path& p) {
    auto n = p.lexically_normal();
    return n.has_filename() || !n.has_relative_path() ? n : n.parent_path();  // no trailing separator
  };
  const auto rel = plain(dir).lexically_relative(plain(within));
  if (rel.empty()) return std::nullopt;
  if (rel == ".") return std::filesystem::path{};
  // Names alone are compared, no link is resolved: from `/a/b`, `/a/b/c/d` gives `c/d`, while
  // `/a/x` gives `../x` and is refused.
  for (const auto& part : rel)
    if (part == ".." || part == ".") return std::nullopt;
  return rel;
}

namespace {

void close_keeping_errno(int fd) {
  const int failed = errno;
  ::close(fd);
  errno = failed;
}

// Opens the folder `name` of `at` when it does not lead out of it (`place` is `at`'s).
int open_step(int at, const char* name, const Entry& place) {
  const auto node = entry_at(at, name);
  if (!node) return -1;
  if (node->is_link()) errno = ELOOP;
  else if (!node->is_dir()) errno = ENOTDIR;
  else if (!node->same_place(place)) errno = EXDEV;
  else return open_seen_folder(at, name, *node, place);
  return -1;
}

}  // namespace

int open_within(const std::filesystem::path& within, const std::filesystem::path& dir, Entry* place) {
  const auto steps = within.empty() ? std::nullopt : steps_below(within, dir);
  if (!steps) {
    errno = EINVAL;
    return -1;
  }
  int at = ::open(within.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (at < 0) return -1;
  const auto own = entry_of_fd(at);
  if (!own) {
    close_keeping_errno(at);
    return -1;
  }
  if (place) *place = *own;
  for (const auto& step : *steps) {
    const int next = open_step(at, step.c_str(), *own);
    // The folder above is closed whether or not the step succeeded, so one descriptor remains, and
    // a failed step's errno survives the close. With no steps the loop is skipped and the top
    // folder itself is returned.
    close_keeping_errno(at);
    if (next < 0) return -1;
    at = next;
  }
  return at;
}

}  // namespace launcher_core::fs
