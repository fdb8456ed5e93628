/*
 * Writes one-character commands to two kernel knobs and turns the first failure into an exit code,
 * so compaction is attempted only after the cache drop succeeded.
 */
#include "core/launch/trim.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

namespace launcher_core::launch::memory {

namespace {

std::error_code write_knob(const std::filesystem::path& file, const char* value) {
  int fd = ::open(file.c_str(), O_WRONLY | O_CLOEXEC);
  if (fd < 0) return {errno, std::generic_category()};
  ssize_t n;
  do {
    n = ::write(fd, value, 1);
  } while (n < 0 && errno == EINTR);
  // Captured before the close below, which may overwrite errno.
  std::error_code ec = n == 1 ? std::error_code() : std::error_code(errno, std::generic_category());
  ::close(fd);
  return ec;
}

// EACCES and EPERM, as from an open refused to an ordinary user, give 2; a missing knob (ENOENT)
// gives 3.
TrimOutcome outcome_of(std::error_code ec) {
  if (!ec) return {};
  bool privilege = ec == std::errc::permission_denied || ec == std::errc::operation_not_permitted;
  return {privilege ? 2 : 3, ec};
}

}  // namespace

TrimOutcome trim_system_memory(const std::filesystem::path& vm) {
  ::sync();
  // "3": the page cache and the reclaimable slab objects; dirty pages were written out above.
  if (auto ec = write_knob(vm / "drop_caches", "3")) return outcome_of(ec);
  return outcome_of(write_knob(vm / "compact_memory", "1"));
}

}  // namespace launcher_core::launch::memory
