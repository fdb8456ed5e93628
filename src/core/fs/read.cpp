/*
 * Both overloads end in `read_regular_file` with links followed; its failure is reduced to an
 * error code here, so the path and limit it carried are dropped.
 */
#include "core/fs/read.h"

#include "core/fs/json_read.h"
#include "core/fs/read_file.h"

namespace launcher_core::fs {

Result<std::string, std::error_code> read_whole_file(const std::filesystem::path& path) {
  return read_whole_file(path, kDefaultReadCap);
}

Result<std::string, std::error_code> read_whole_file(const std::filesystem::path& path, size_t max_bytes) {
  auto bytes = read_regular_file(path, max_bytes, LastLink::Follow);
  if (!bytes) return err(to_error_code(bytes.error()));
  return std::move(bytes).value();
}

}  // namespace launcher_core::fs
