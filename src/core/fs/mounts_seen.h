// The mounts this process sees, as /proc/self/mountinfo lists them, for telling a mount made before
// a moment from one made after it where the system does not number mounts in the order they are
// made (listmount refused, or no STATX_MNT_ID_UNIQUE): a mount counts as there then when its mount
// id was listed then and its line (parent, device, root, mount point) still reads the same, so a
// mount id freed and given again to a new mount is not taken for the old one.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>

namespace launcher_core::fs {

// Each mount's line (but its mount id and its options, which change as it is remounted or as
// other mounts come and go), by its mount id.
using MountLines = std::map<std::uint64_t, std::string>;

// The mount point a line names, as a path (its blanks and other escaped bytes as they are).
std::string mount_point_of(const std::string& line);

// The mounts seen now; none when /proc/self/mountinfo cannot be read.
std::shared_ptr<const MountLines> mounts_now();

// Whether the mount `mount` (a mount id as statx, name_to_handle_at and fdinfo tell it) is still
// the one `then` lists under that id. Reads the mount table again only once it has changed.
bool still_mounted_as(const MountLines& then, std::uint64_t mount);

}  // namespace launcher_core::fs
