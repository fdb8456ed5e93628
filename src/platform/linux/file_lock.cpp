/*
 * Takes an exclusive flock on a file without waiting for it, and holds it for as long as the
 * FileLock keeps the descriptor open. acquire() opens or creates the file, checks that it is a
 * regular one and then locks it; each failing step reports its own kind. The file itself stays
 * when the lock ends.
 */
#include "platform/file_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <utility>

#include "platform/folders.h"

namespace launcher_platform {

FileLock::~FileLock() {
  // Closing the descriptor gives up the lock; -1 marks an object that was moved from.
  if (fd_ >= 0) ::close(fd_);
}

FileLock::FileLock(FileLock&& other) noexcept
    : fd_(std::exchange(other.fd_, -1)), path_(std::move(other.path_)) {}

FileLock& FileLock::operator=(FileLock&& other) noexcept {
  if (this != &other) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = std::exchange(other.fd_, -1);
    path_ = std::move(other.path_);
  }
  return *this;
}

launcher_core::Result<FileLock, FileLockError> FileLock::acquire(const std::filesystem::path& file) {
  using Kind = FileLockError::Kind;
  int fd;
  do {
    // Without O_CLOEXEC a started program would inherit the descriptor and keep the lock after
    // this process let go.
    fd = ::open(file.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0644);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) {
    int e = errno;
    // A folder (EISDIR) or a link (ELOOP) at the name is not a usable lock file.
    if (e == EISDIR || e == ELOOP) return launcher_core::err(FileLockError{Kind::NotAFile, os_error_text(e)});
    return launcher_core::err(FileLockError{Kind::Open, os_error_text(e)});
  }
  struct stat st;
  if (::fstat(fd, &st) != 0) {
    // Saved first, as close() may change errno.
    int e = errno;
    ::close(fd);
    return launcher_core::err(FileLockError{Kind::Inspect, os_error_text(e)});
  }
  if (!S_ISREG(st.st_mode)) {
    ::close(fd);
    return launcher_core::err(FileLockError{Kind::NotAFile, {}});
  }
  int rc;
  do {
    rc = ::flock(fd, LOCK_EX | LOCK_NB);
  } while (rc != 0 && errno == EINTR);
  if (rc != 0) {
    int e = errno;
    ::close(fd);
    if (e == EWOULDBLOCK) return launcher_core::err(FileLockError{Kind::Held, os_error_text(e)});
    return launcher_core::err(FileLockError{Kind::Lock, os_error_text(e)});
  }
  return FileLock(fd, file);
}

}  // namespace launcher_platform
