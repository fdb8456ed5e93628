#include "core/fs/entry.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cerrno>

namespace launcher_core::fs {

bool Entry::is_dir() const { return S_ISDIR(mode); }

std::optional<Entry> entry_at(int dir_fd, const char* name, int flags) {
  struct statx sx {};
  if (::statx(dir_fd, name, flags | AT_SYMLINK_NOFOLLOW | AT_NO_AUTOMOUNT,
              STATX_TYPE | STATX_SIZE | STATX_MTIME | STATX_INO | STATX_MNT_ID, &sx) != 0)
    return std::nullopt;
  Entry e;
  e.mode = sx.stx_mode;
  e.size = sx.stx_size;
  e.modified = sx.stx_mtime.tv_sec;
  e.device = makedev(sx.stx_dev_major, sx.stx_dev_minor);
  e.mount = (sx.stx_mask & STATX_MNT_ID) ? sx.stx_mnt_id : 0;
  e.inode = sx.stx_ino;
  return e;
}

std::optional<Entry> entry_of_fd(int fd) { return entry_at(fd, "", AT_EMPTY_PATH); }

int open_seen_folder(int dir_fd, const char* name, const Entry& seen, const Entry& place) {
  const int fd = ::openat(dir_fd, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return -1;
  const auto opened = entry_of_fd(fd);
  if (!opened || !opened->same_place(place) || opened->inode != seen.inode) {
    ::close(fd);
    errno = EXDEV;
    return -1;
  }
  return fd;
}

}  // namespace launcher_core::fs
