// What a walk that stays inside its folder knows of one entry, read with one statx that follows no
// link and mounts nothing: its type, size, blocks taken, names (hard links) and age, and the file
// system and mount it lies on (a bind mount of a folder of the same file system has the same
// device but a mount of its own).
// The mount alone says where an entry lies: on an overlay whose layers are other file systems every
// file shows its layer's device, not its folder's, yet lies on the overlay's mount. Where statx does
// not tell the mount (kernels before 5.8, or a filter that refuses statx) it is learnt from
// name_to_handle_at or the descriptor's /proc/self/fdinfo; an entry whose mount none of them tells
// lies nowhere known, and is never taken for the place of anything else.
//
// The one walk rule of the launcher's own folders, for every scan, count, sweep and removal: an
// entry that leads out of the folder it is listed in (a link, or a folder or file another file
// system or mount is mounted on) is never entered, counted or removed, at the top of a walk as
// below it; what lies behind it is another program's. The removal (remove_tree.h), the walks of
// walk.h and the storage page's scan and clean (storage/storage.h) all ask it here.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <filesystem>
#include <optional>

namespace launcher_core::fs {

struct Entry {
  mode_t mode = 0;
  std::uint64_t size = 0;
  std::int64_t modified = 0;  // seconds since the epoch
  std::uint32_t modified_nsec = 0;  // and the nanoseconds of that second
  dev_t device = 0;
  std::uint64_t mount = 0;  // 0 where no way tells it
  std::uint64_t inode = 0;
  std::uint64_t blocks = 0;  // 512-byte units the entry takes on its file system
  std::uint32_t links = 1;   // its names (hard links)
  bool is_dir() const;
  bool is_link() const;
  // The same mount, both known: a mount not known is another place.
  bool same_place(const Entry& other) const { return mount != 0 && mount == other.mount; }
  // Where a rename between two folders reaches: the same mount and the same device (a btrfs
  // subvolume shares its parent's mount, not its device). Folders show their own device, also on
  // an overlay, so this is the rule for folders, not for the files of a walk.
  bool same_rename_place(const Entry& other) const { return same_place(other) && device == other.device; }
};

// The entry `name` of the folder `dir_fd` (`flags` as statx takes them: AT_EMPTY_PATH with an
// empty name reads `dir_fd` itself); none when it cannot be read.
std::optional<Entry> entry_at(int dir_fd, const char* name, int flags = 0);
std::optional<Entry> entry_of_fd(int fd);

// The mount the entry `name` of `dir_fd` lies on (AT_EMPTY_PATH in `flags` with an empty name:
// `dir_fd` itself), the way `entry_at` learns it where statx does not tell it: the mount id of
// name_to_handle_at, else of the descriptor's /proc/self/fdinfo (`inode`, when not 0, must be the
// entry opened for that). 0 when no way tells it.
std::uint64_t mount_at(int dir_fd, const char* name, int flags = 0, std::uint64_t inode = 0);

// Whether `entry`, listed in `folder`, leads out of it: a link, or anything on another file system
// or mount than `folder` (a mount point).
bool leads_out(const Entry& entry, const Entry& folder);

// The same for what stands at `path`, looked at from its own folder (that folder reached as it
// is, links followed); false when nothing can be read there.
bool leads_out_at(const std::filesystem::path& path);

// Opens the folder `name` of `dir_fd` (".." opens the folder above it) only when it is still the
// folder `seen` and lies on `place`'s file system and mount: no link followed, nothing swapped in
// between the look and the open. The descriptor, or -1 with errno set (EXDEV when another folder
// stands there).
int open_seen_folder(int dir_fd, const char* name, const Entry& seen, const Entry& place);

// The way from `within` down to `dir`, one name a step (empty when `dir` is `within`); none when
// `dir` does not lie in `within`.
std::optional<std::filesystem::path> steps_below(const std::filesystem::path& within, const std::filesystem::path& dir);

// Opens the folder `dir` coming down from `within` (opened as it is, links followed: the caller's
// own folder), one folder a step, none of them leading out of the one above (`dir` may be
// `within` itself). `place`, when given, gets `within`'s entry. The descriptor, or -1 with errno
// set: ELOOP or ENOTDIR for a link on the way, EXDEV for a mount point, ENOENT for a folder
// missing, EINVAL when `dir` does not lie in `within`.
int open_within(const std::filesystem::path& within, const std::filesystem::path& dir, Entry* place = nullptr);

}  // namespace launcher_core::fs
