// The mounts this process sees, as /proc/self/mountinfo lists them, for telling the mounts made
// before a moment from those made after it where the system does not number mounts in the order
// they are made (before Linux 6.8, or statx refused). A mount id is given again once its mount is
// gone, so an id alone says nothing once the table changed: when the kernel tells a change on the
// table kept open, the table is read again, and from then on only the mounts whose line stands as
// it was seen (the same id, parent, device, root and mount point) count as there. Another program
// unmounting and mounting again between two looks is taken for the mount seen only where it put
// back the very same view (the same file system's same folder at the same place); a mount of
// anything else there, or of anything anywhere, is no mount seen.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>

namespace launcher_core::fs {

// Each mount's line (the parent's id, the device, the root and the mount point), by its mount id.
using MountLines = std::map<std::uint64_t, std::string>;

// The mount point a line names, as a path (its blanks and other escaped bytes as they are).
std::string mount_point_of(const std::string& line);

class SeenMounts {
 public:
  SeenMounts(int table_fd, MountLines lines);
  ~SeenMounts();
  SeenMounts(const SeenMounts&) = delete;
  SeenMounts& operator=(const SeenMounts&) = delete;

  // The lines that still count (all those seen, until the table changes).
  MountLines lines() const;
  // Whether the mount `mount` (a mount id as statx, name_to_handle_at and fdinfo tell it) was one
  // of these, and its line stands as it was seen, as read again at every change of the table.
  bool still_there(std::uint64_t mount) const;

 private:
  mutable std::mutex mutex_;  // guards: fd_, lines_ (read again, and narrowed, at a change)
  mutable int fd_;
  mutable MountLines lines_;
};

// The mounts seen now; none when /proc/self/mountinfo cannot be read.
std::shared_ptr<const SeenMounts> mounts_now();

}  // namespace launcher_core::fs
