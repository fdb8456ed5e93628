// What a walk that stays inside its folder knows of one entry, read with one statx that follows no
// link and mounts nothing: its type, size and age, and the file system and mount it lies on (a
// bind mount of a folder of the same file system has the same device but a mount of its own). The
// launcher's removal (remove_tree.h) and its walk of old downloads (leftovers.h) read entries so.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <optional>

namespace launcher_core::fs {

struct Entry {
  mode_t mode = 0;
  std::uint64_t size = 0;
  std::int64_t modified = 0;  // seconds since the epoch
  dev_t device = 0;
  std::uint64_t mount = 0;  // 0 where the system does not tell
  std::uint64_t inode = 0;
  bool is_dir() const;
  bool same_place(const Entry& other) const { return device == other.device && mount == other.mount; }
};

// The entry `name` of the folder `dir_fd` (`flags` as statx takes them: AT_EMPTY_PATH with an
// empty name reads `dir_fd` itself); none when it cannot be read.
std::optional<Entry> entry_at(int dir_fd, const char* name, int flags = 0);
std::optional<Entry> entry_of_fd(int fd);

// Opens the folder `name` of `dir_fd` (".." opens the folder above it) only when it is still the
// folder `seen` and lies on `place`'s file system and mount: no link followed, nothing swapped in
// between the look and the open. The descriptor, or -1 with errno set (EXDEV when another folder
// stands there).
int open_seen_folder(int dir_fd, const char* name, const Entry& seen, const Entry& place);

}  // namespace launcher_core::fs
