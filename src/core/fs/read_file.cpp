/*
 * Reads a file whole under a byte limit and sorts what goes wrong into four kinds, which can be
 * turned into text or a `std::error_code`. The type and size checks are made on the open
 * descriptor, so they concern the very file whose bytes are then read. Two further functions pick
 * an unused `.corrupt-` name beside a file and rename the file to it.
 */
#include "core/fs/read_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>

#include "base/fd.h"

namespace launcher_core::fs {
namespace {

class ReadCategory : public std::error_category {
 public:
  const char* name() const noexcept override { return "orvi.read_file"; }
  std::string message(int code) const override { return code == 1 ? "不是普通文件" : "文件太大"; }
};

const ReadCategory& read_category() {
  // Error categories compare by address, so the codes made here must all refer to this one
  // instance for equality to hold.
  static const ReadCategory category;
  return category;
}

}  // namespace

std::error_code not_regular_file_error() { return std::error_code(1, read_category()); }

std::error_code to_error_code(const ReadFileError& e) {
  switch (e.kind) {
    case ReadFileError::Kind::NotFound: return std::make_error_code(std::errc::no_such_file_or_directory);
    case ReadFileError::Kind::NotRegular: return not_regular_file_error();
    case ReadFileError::Kind::TooLarge: return std::error_code(2, read_category());
    case ReadFileError::Kind::Io: return e.source;
  }
  return e.source;
}

std::string ReadFileError::to_string() const {
  switch (kind) {
    case Kind::NotFound: return "文件不存在";
    case Kind::NotRegular: return "不是普通文件";
    case Kind::TooLarge: return "文件太大（超过 " + std::to_string(limit) + " 字节）";
    case Kind::Io: return source.message();
  }
  return {};
}

Result<std::string, ReadFileError> read_regular_file(const std::filesystem::path& path, std::size_t max_bytes,
                                                     LastLink last_link) {
  auto fail = [&](ReadFileError::Kind kind, std::error_code ec = {}) {
    return err(ReadFileError{kind, path, ec, max_bytes});
  };
  Fd f;
  do {
    // Without O_NONBLOCK, opening a FIFO that has no writer would block here, before the file type
    // could be checked.
    f.reset(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC |
                                    (last_link == LastLink::Refuse ? O_NOFOLLOW : 0)));
  } while (!f.ok() && errno == EINTR);
  if (!f.ok()) {
    const int e = errno;
    // ENOTDIR means that a parent in the path is not a folder, so the file cannot exist either.
    if (e == ENOENT || e == ENOTDIR) return fail(ReadFileError::Kind::NotFound);
    // ELOOP: the last component is a link. ENXIO: a socket or a FIFO without a writer.
    if (e == ELOOP || e == ENXIO || e == EISDIR) return fail(ReadFileError::Kind::NotRegular);
    return fail(ReadFileError::Kind::Io, std::error_code(e, std::generic_category()));
  }
  struct stat st;
  if (::fstat(f.get(), &st) != 0) return fail(ReadFileError::Kind::Io, errno_code());
  if (!S_ISREG(st.st_mode)) return fail(ReadFileError::Kind::NotRegular);
  if (static_cast<std::uint64_t>(st.st_size) > max_bytes) return fail(ReadFileError::Kind::TooLarge);

  std::string out;
  out.resize(static_cast<std::size_t>(st.st_size));
  std::size_t filled = 0;
  for (;;) {
    // The file may grow while it is read: one byte past the limit is enough to know.
    if (filled == out.size()) {
      if (out.size() > max_bytes) return fail(ReadFileError::Kind::TooLarge);
      // With a limit of 10 and a 10-byte file, the buffer is full after the first read and grows
      // to 11: a read of 0 then confirms the end, while an eleventh byte fills it and the check
      // above gives TooLarge.
      out.resize(std::min(max_bytes + 1, std::max<std::size_t>(out.size() * 2, 4096)));
    }
    ssize_t n = ::read(f.get(), out.data() + filled, out.size() - filled);
    if (n < 0) {
      if (errno == EINTR) continue;
      return fail(ReadFileError::Kind::Io, errno_code());
    }
    if (n == 0) break;
    filled += static_cast<std::size_t>(n);
  }
  if (filled > max_bytes) return fail(ReadFileError::Kind::TooLarge);
  out.resize(filled);
  return out;
}

Result<std::filesystem::path, std::string> free_corrupt_backup_path(const std::filesystem::path& path,
                                                                    std::uint64_t unix_ms) {
  // A taken name moves the number on by one: if 5000 is in use, 5001 is tried next, for at most
  // 1000 names.
  for (int tries = 0; tries < 1000; ++tries, ++unix_ms) {
    std::filesystem::path backup = path;
    backup += ".corrupt-" + std::to_string(unix_ms);
    struct stat st;
    // lstat looks at a link itself, so even a dangling one counts as taken.
    if (::lstat(backup.c_str(), &st) == 0) continue;
    if (errno != ENOENT) return err(errno_code().message());
    return backup;
  }
  return err(std::string("找不到空闲的备份文件名"));
}

Result<std::filesystem::path, std::string> move_aside_as_corrupt(const std::filesystem::path& path,
                                                                 std::uint64_t unix_ms) {
  auto backup = free_corrupt_backup_path(path, unix_ms);
  if (!backup) return backup;
  if (::rename(path.c_str(), backup->c_str()) != 0) return err(errno_code().message());
  return backup;
}

}  // namespace launcher_core::fs
