/*
 * Turns a target path into the names of its temporary files and puts bytes into them. DiskIo makes
 * one system call at a time and hands errors back as values; PartWriter takes over an open
 * descriptor and repeats short writes until a slice is stored. Callers flush before they close,
 * since closing drops the buffered tail.
 */
#include "core/net/download/part_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "core/fs/beneath.h"

namespace launcher_core::net::download {

namespace fsys = std::filesystem;

namespace {
// Path `+=` adds no separator and keeps the old extension: "a.jar" gives "a.jar.part".
fsys::path with_suffix(const fsys::path& target, std::string_view suffix) {
  fsys::path out = target;
  out += std::string(suffix);
  return out;
}
}  // namespace

fsys::path part_path(const fsys::path& target) { return with_suffix(target, ".part"); }
fsys::path part_meta_path(const fsys::path& target) { return with_suffix(target, ".part.meta"); }
fsys::path segment_file_path(const fsys::path& target, uint32_t id) {
  return with_suffix(target, ".part.s" + std::to_string(id));
}

// Append mode leaves out O_CREAT, so appending to a missing file fails instead of starting an
// empty one. The caller owns the returned descriptor.
Result<int, std::error_code> DiskIo::open_write(const fsys::path& path, bool append) {
  // Below a held stage folder no link on the way is followed (fs/beneath.h).
  auto fd = fs::beneath::open(path, O_WRONLY | (append ? O_APPEND : (O_CREAT | O_TRUNC)), 0644);
  if (!fd) return err(fd.error());
  return fd.value().release();
}

Result<size_t, std::error_code> DiskIo::write(int fd, const char* data, size_t size) {
  ssize_t n = ::write(fd, data, size);
  if (n < 0) return err(std::error_code(errno, std::generic_category()));
  return static_cast<size_t>(n);
}

void DiskIo::close(int fd) { ::close(fd); }

Result<int, std::error_code> create_part_file(DiskIo& io, const fsys::path& path) { return io.open_write(path, false); }

PartWriter::PartWriter(DiskIo& io, int fd) : io_(io), fd_(fd), buffer_(new char[kPartBuffer]) {}

PartWriter::~PartWriter() { close(); }

void PartWriter::close() {
  if (fd_ >= 0) io_.close(fd_);
  // The reset keeps a second close, or the destructor after it, from closing a number that may by
  // then belong to another file.
  fd_ = -1;
}

std::error_code PartWriter::write_direct(std::string_view bytes) {
  while (!bytes.empty()) {
    auto n = io_.write(fd_, bytes.data(), bytes.size());
    if (!n) {
      if (n.error() == std::errc::interrupted) continue;
      return n.error();
    }
    if (*n == 0) return std::make_error_code(std::errc::io_error);
    bytes.remove_prefix(*n);
  }
  return {};
}

std::error_code PartWriter::flush() {
  if (fd_ < 0) return std::make_error_code(std::errc::bad_file_descriptor);
  auto ec = write_direct(std::string_view(buffer_.get(), used_));
  // Cleared after an error too: part of the buffer may already be in the file, and a second flush
  // would write that part twice.
  used_ = 0;
  return ec;
}

std::error_code PartWriter::write_all(std::string_view bytes) {
  if (fd_ < 0) return std::make_error_code(std::errc::bad_file_descriptor);
  // With 200000 bytes held, a slice of 100000 exceeds the 62144 left, so the buffer is flushed and
  // the slice then starts it anew.
  if (bytes.size() <= kPartBuffer - used_) {
    std::memcpy(buffer_.get() + used_, bytes.data(), bytes.size());
    used_ += bytes.size();
    return {};
  }
  if (auto ec = flush()) return ec;
  if (bytes.size() >= kPartBuffer) return write_direct(bytes);
  std::memcpy(buffer_.get(), bytes.data(), bytes.size());
  used_ = bytes.size();
  return {};
}

}  // namespace launcher_core::net::download
