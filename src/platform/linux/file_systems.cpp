/*
 * Tells whether a folder lies on a network file system. NFS and SMB are known by the type statfs
 * reports, while sshfs looks like other FUSE mounts there, so its mount points are read from
 * /proc/self/mountinfo and compared with the folder's path. The caller passes that list in.
 */
#include "platform/file_systems.h"

#include <sys/vfs.h>

#include <fstream>
#include <sstream>

namespace launcher_platform {
namespace {

// Octal escapes of mountinfo ("\040" for a blank).
std::string unescape_mountinfo(const std::string& s) {
  std::string out;
  for (std::size_t i = 0; i < s.size(); ++i) {
    // The backslash and its three digits must all be there; "a\040b" becomes "a b".
    if (s[i] == '\\' && i + 3 < s.size()) {
      const std::string oct = s.substr(i + 1, 3);
      if (oct.size() == 3 && oct.find_first_not_of("01234567") == std::string::npos) {
        out.push_back(static_cast<char>(std::stoi(oct, nullptr, 8)));
        i += 3;
        continue;
      }
    }
    out.push_back(s[i]);
  }
  return out;
}

}  // namespace

std::vector<std::filesystem::path> sshfs_mount_points() {
  std::vector<std::filesystem::path> out;
  std::ifstream in("/proc/self/mountinfo");
  for (std::string line; std::getline(in, line);) {
    // The number of fields before the dash varies, so the type is read from behind it.
    const auto dash = line.find(" - ");
    if (dash == std::string::npos) continue;
    std::istringstream head(line.substr(0, dash)), tail(line.substr(dash + 3));
    std::string id, parent, dev, root, mount_point, fstype;
    head >> id >> parent >> dev >> root >> mount_point;
    tail >> fstype;
    if (fstype == "fuse.sshfs") out.emplace_back(unescape_mountinfo(mount_point));
  }
  return out;
}

bool is_remote_folder(const std::filesystem::path& folder, const std::vector<std::filesystem::path>& sshfs_mounts) {
  struct statfs info {};
  if (statfs(folder.c_str(), &info) == 0) {
    const auto type = static_cast<unsigned long>(info.f_type);
    if (type == 0x6969UL /* NFS */ || type == 0xFF534D42UL /* CIFS */ || type == 0xFE534D42UL /* SMB2 */ ||
        type == 0x517BUL /* SMB */)
      return true;
  }
  // Works on the text alone: "." and ".." are resolved, links are not followed.
  const std::string text = folder.lexically_normal().string();
  for (const auto& m : sshfs_mounts) {
    const std::string mount = m.lexically_normal().string();
    // The slash check keeps "/mnt/ab" from matching the mount "/mnt/a".
    if (text == mount || (text.size() > mount.size() && text.compare(0, mount.size(), mount) == 0 &&
                          (mount.back() == '/' || text[mount.size()] == '/')))
      return true;
  }
  return false;
}

}  // namespace launcher_platform
