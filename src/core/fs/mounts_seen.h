// The mounts this process sees, as /proc/self/mountinfo lists them, for telling the mounts made
// before a moment from those made after it where the system does not number mounts in the order
// they are made (before Linux 6.8, or statx refused): a mount counts as there then only while the
// mount table has not changed since, as the kernel tells it on the table kept open. A mount id is
// given again once its mount is gone, so a table that changed says nothing of any mount: another
// program unmounting and mounting again between two looks would be taken for the mount seen.
#pragma once

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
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

  const MountLines& lines() const { return lines_; }
  // Whether the mount `mount` (a mount id as statx, name_to_handle_at and fdinfo tell it) was one
  // of these, and no mount has come or gone since they were read.
  bool still_there(std::uint64_t mount) const;

 private:
  int fd_;
  MountLines lines_;
  mutable std::atomic<bool> changed_{false};
};

// The mounts seen now; none when /proc/self/mountinfo cannot be read.
std::shared_ptr<const SeenMounts> mounts_now();

}  // namespace launcher_core::fs
