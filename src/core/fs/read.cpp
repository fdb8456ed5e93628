#include "core/fs/read.h"

#include <cerrno>
#include <cstdio>
#include <memory>

namespace launcher_core::fs {

namespace {
struct FileCloser {
  void operator()(std::FILE* f) const { std::fclose(f); }
};
std::error_code read_errno() { return std::error_code(errno ? errno : EIO, std::generic_category()); }
}  // namespace

Result<std::string, std::error_code> read_whole_file(const std::filesystem::path& path) {
  errno = 0;
  std::unique_ptr<std::FILE, FileCloser> f(std::fopen(path.c_str(), "rb"));
  if (!f) return err(read_errno());
  std::string out;
  char buf[65536];
  while (true) {
    errno = 0;
    const size_t n = std::fread(buf, 1, sizeof buf, f.get());
    out.append(buf, n);
    if (n < sizeof buf) {
      if (std::ferror(f.get())) return err(read_errno());
      return out;
    }
  }
}

}  // namespace launcher_core::fs
