// An exclusive, non-waiting lock on a file, held for as long as the FileLock lives.
// The file is opened for reading and writing without following a link at its name, created when
// missing and never truncated; the lock is an advisory flock(2) lock, so it also ends when the
// process dies, whatever the way.
#pragma once

#include <filesystem>
#include <string>

#include "base/result.h"

namespace launcher_platform {

struct FileLockError {
  enum class Kind {
    Open,        // the file could not be opened; `text` is the system's error text
    NotAFile,    // the name is a folder, a link or another non-regular file
    Inspect,     // the opened file's attributes could not be read
    Held,        // another open file holds the lock (EWOULDBLOCK)
    Lock,        // any other refusal of the lock
  };
  Kind kind;
  std::string text;
};

class FileLock {
 public:
  FileLock() = default;
  ~FileLock();
  FileLock(FileLock&& other) noexcept;
  FileLock& operator=(FileLock&& other) noexcept;
  FileLock(const FileLock&) = delete;
  FileLock& operator=(const FileLock&) = delete;

  static launcher_core::Result<FileLock, FileLockError> acquire(const std::filesystem::path& file);

  bool held() const { return fd_ >= 0; }
  const std::filesystem::path& path() const { return path_; }

 private:
  FileLock(int fd, std::filesystem::path path) : fd_(fd), path_(std::move(path)) {}
  int fd_ = -1;
  std::filesystem::path path_;
};

}  // namespace launcher_platform
