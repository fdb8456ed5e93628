/*
 * Replaces a file by writing a temporary beside it, syncing that and renaming it over the target,
 * so whoever opens the path finds the old content or the new, not a half-written mix. A failed
 * system call comes back as its errno text.
 */
#include "core/jobs/detail.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "core/util/uuid.h"

namespace launcher_core::jobs::detail {
namespace {
void write(const char* level, std::string_view message, const std::vector<LogField>& fields) {
  std::string line;
  line += level;
  line += " launcher_core::jobs: ";
  line += message;
  for (const auto& f : fields) {
    line += ' ';
    line += f.name;
    line += '=';
    line += f.value;
  }
  (void)line;  // no logger on this branch yet
}
}  // namespace

void log_info(std::string_view message, std::vector<LogField> fields) {
  write("INFO", message, fields);
}
void log_warn(std::string_view message, std::vector<LogField> fields) {
  write("WARN", message, fields);
}

std::string redact_text(std::string_view text) { return std::string(text); }

WriteResult write_file_atomically(const std::filesystem::path& file, std::string_view content) {
  // Being in the target's folder keeps the rename within one file system; the fresh suffix keeps
  // concurrent writers apart.
  auto tmp = file;
  tmp += ".tmp-" + uuid::new_simple();
  int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) return {false, std::strerror(errno)};
  const char* p = content.data();
  size_t left = content.size();
  while (left > 0) {
    ssize_t n = ::write(fd, p, left);
    if (n < 0) {
      if (errno == EINTR) continue;
      // Taken before close and unlink, which may change errno.
      std::string e = std::strerror(errno);
      ::close(fd);
      ::unlink(tmp.c_str());
      return {false, e};
    }
    // A write may be partial: with 4 of 10 bytes taken, p advances by 4 and 6 remain.
    p += n;
    left -= static_cast<size_t>(n);
  }
  bool synced = ::fsync(fd) == 0;
  std::string e = synced ? std::string() : std::strerror(errno);
  // close can report a write error too, but an earlier fsync error keeps its own text.
  if (::close(fd) != 0 && synced) {
    synced = false;
    e = std::strerror(errno);
  }
  if (!synced) {
    ::unlink(tmp.c_str());
    return {false, e};
  }
  if (::rename(tmp.c_str(), file.c_str()) != 0) {
    std::string e = std::strerror(errno);
    ::unlink(tmp.c_str());
    return {false, e};
  }
  return {true, {}};
}

}  // namespace launcher_core::jobs::detail
