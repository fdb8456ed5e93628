// Which file system a folder lies on, as far as a walk of the computer's folders cares: a remote
// one (NFS, CIFS/SMB, or an sshfs mount) is never walked, since every look-up there is slow.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace launcher_platform {

// The mount points of sshfs file systems, read once from /proc/self/mountinfo.
std::vector<std::filesystem::path> sshfs_mount_points();
// The folder lies on NFS, CIFS or SMB (statfs), or at or under one of `sshfs_mounts`.
bool is_remote_folder(const std::filesystem::path& folder, const std::vector<std::filesystem::path>& sshfs_mounts);

}  // namespace launcher_platform
