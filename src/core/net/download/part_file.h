// The temporary files of a download beside its target: "<name>.part" for one-stream and in-memory
// transfers, "<name>.part.meta" and "<name>.part.s<id>" for a segmented download; and the writer
// that puts received bytes into a `.part` through one 256 KiB buffer.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string_view>
#include <system_error>

#include "base/result.h"
#include "core/net/download/hooks.h"

namespace launcher_core::net::download {

inline constexpr size_t kPartBuffer = 262144;

// The name as stored with the suffix appended (valid for any target name).
std::filesystem::path part_path(const std::filesystem::path& target);
std::filesystem::path part_meta_path(const std::filesystem::path& target);
std::filesystem::path segment_file_path(const std::filesystem::path& target, uint32_t id);

// Opens for writing, creating or truncating.
Result<int, std::error_code> create_part_file(DiskIo& io, const std::filesystem::path& path);

class PartWriter {
 public:
  PartWriter(DiskIo& io, int fd);
  ~PartWriter();  // closes without flushing what is still buffered
  PartWriter(const PartWriter&) = delete;
  PartWriter& operator=(const PartWriter&) = delete;

  // Copies into the buffer what fits; otherwise flushes it, and a slice at least as large as the
  // buffer goes to the file directly. A write interrupted by a signal is repeated; a write that
  // takes nothing is an error.
  std::error_code write_all(std::string_view bytes);
  std::error_code flush();
  void close();

 private:
  std::error_code write_direct(std::string_view bytes);
  DiskIo& io_;
  int fd_;
  std::unique_ptr<char[]> buffer_;
  size_t used_ = 0;
};

}  // namespace launcher_core::net::download
