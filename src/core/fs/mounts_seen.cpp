#include "core/fs/mounts_seen.h"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <sstream>
#include <utility>

namespace launcher_core::fs {

namespace {

// The table read from the open mountinfo `fd`; false when it cannot be read.
bool read_lines(int fd, MountLines& lines) {
  std::string text;
  char buffer[8192];
  for (;;) {
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n < 0) return false;
    if (n == 0) break;
    text.append(buffer, static_cast<size_t>(n));
  }
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) {
    // "36 35 98:0 /root /mount/point rw,noatime shared:1 - ext4 /dev/sda1 rw": the id, then the
    // parent's id, the device, the root and the mount point are kept.
    std::istringstream fields(line);
    std::uint64_t id = 0;
    std::string parent, device, root, point;
    if (fields >> id >> parent >> device >> root >> point) lines[id] = parent + ' ' + device + ' ' + root + ' ' + point;
  }
  return true;
}

}  // namespace

std::string mount_point_of(const std::string& line) {
  const std::string escaped = line.substr(line.rfind(' ') + 1);
  std::string out;
  for (size_t i = 0; i < escaped.size(); ++i) {
    const auto octal = [&](size_t at) { return at < escaped.size() && escaped[at] >= '0' && escaped[at] <= '7'; };
    if (escaped[i] == '\\' && octal(i + 1) && octal(i + 2) && octal(i + 3)) {
      out += static_cast<char>((escaped[i + 1] - '0') * 64 + (escaped[i + 2] - '0') * 8 + (escaped[i + 3] - '0'));
      i += 3;
    } else {
      out += escaped[i];
    }
  }
  return out;
}

SeenMounts::SeenMounts(int table_fd, MountLines lines) : fd_(table_fd), lines_(std::move(lines)) {}

SeenMounts::~SeenMounts() {
  if (fd_ >= 0) ::close(fd_);
}

MountLines SeenMounts::lines() const {
  std::lock_guard lock(mutex_);
  return lines_;
}

bool SeenMounts::still_there(std::uint64_t mount) const {
  if (mount == 0) return false;
  std::lock_guard lock(mutex_);
  if (!lines_.contains(mount)) return false;
  // The kernel marks the open table (POLLPRI) once any mount of the namespace comes or goes since
  // it was opened.
  pollfd table{fd_, POLLPRI, 0};
  if (fd_ >= 0 && ::poll(&table, 1, 0) == 0) return true;
  // Read again, opened before it is read (a change meanwhile marks it): what no longer stands as
  // it was seen goes for good, also should its line come back.
  const int fd = ::open("/proc/self/mountinfo", O_RDONLY | O_CLOEXEC);
  MountLines now;
  if (fd < 0 || !read_lines(fd, now)) now.clear();
  std::erase_if(lines_, [&now](const auto& seen) {
    const auto there = now.find(seen.first);
    return there == now.end() || there->second != seen.second;
  });
  if (fd_ >= 0) ::close(fd_);
  fd_ = fd;
  return lines_.contains(mount);
}

std::shared_ptr<const SeenMounts> mounts_now() {
  // Opened before it is read: a change meanwhile marks it, and nothing seen counts.
  const int fd = ::open("/proc/self/mountinfo", O_RDONLY | O_CLOEXEC);
  if (fd < 0) return nullptr;
  MountLines lines;
  if (!read_lines(fd, lines)) {
    ::close(fd);
    return nullptr;
  }
  return std::make_shared<const SeenMounts>(fd, std::move(lines));
}

}  // namespace launcher_core::fs
