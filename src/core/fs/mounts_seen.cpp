#include "core/fs/mounts_seen.h"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <mutex>
#include <sstream>

namespace launcher_core::fs {

namespace {

// The table read from the open mountinfo `fd` (from its start); none when it cannot be read.
std::shared_ptr<const MountLines> read_lines(int fd) {
  if (::lseek(fd, 0, SEEK_SET) != 0) return nullptr;
  std::string text;
  char buffer[8192];
  for (;;) {
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n < 0) return nullptr;
    if (n == 0) break;
    text.append(buffer, static_cast<size_t>(n));
  }
  auto lines = std::make_shared<MountLines>();
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) {
    // "36 35 98:0 /root /mount/point rw,noatime shared:1 - ext4 /dev/sda1 rw": the id, then the
    // parent's id, the device, the root and the mount point are kept.
    std::istringstream fields(line);
    std::uint64_t id = 0;
    std::string parent, device, root, point;
    if (fields >> id >> parent >> device >> root >> point) (*lines)[id] = parent + ' ' + device + ' ' + root + ' ' + point;
  }
  return lines;
}

int open_table() { return ::open("/proc/self/mountinfo", O_RDONLY | O_CLOEXEC); }

// The table as it reads now, kept open: the kernel marks the open file (POLLPRI) once any mount
// of the process's namespace comes or goes, and only then is it read again.
struct LiveTable {
  std::mutex mutex;  // guards: fd, lines
  int fd = -1;
  std::shared_ptr<const MountLines> lines;

  std::shared_ptr<const MountLines> now() {
    std::lock_guard lock(mutex);
    if (fd < 0) fd = open_table();
    if (fd < 0) return nullptr;
    pollfd changed{fd, POLLPRI, 0};
    if (!lines || (::poll(&changed, 1, 0) > 0 && (changed.revents & (POLLPRI | POLLERR)) != 0)) lines = read_lines(fd);
    return lines;
  }
};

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

std::shared_ptr<const MountLines> mounts_now() {
  const int fd = open_table();
  if (fd < 0) return nullptr;
  auto lines = read_lines(fd);
  ::close(fd);
  return lines;
}

bool still_mounted_as(const MountLines& then, std::uint64_t mount) {
  static LiveTable* const live = new LiveTable;  // kept to the end of the process, as threads may ask late
  const auto then_line = then.find(mount);
  if (mount == 0 || then_line == then.end()) return false;
  const auto now = live->now();
  if (!now) return false;
  const auto now_line = now->find(mount);
  return now_line != now->end() && now_line->second == then_line->second;
}

}  // namespace launcher_core::fs
