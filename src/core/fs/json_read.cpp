#include "core/fs/json_read.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

#include "base/error_of.h"
#include "core/text/unicode.h"

namespace launcher_core::fs {

JsonReadError JsonReadError::io(std::filesystem::path p, std::error_code ec) {
  return error_of<JsonReadError>(Kind::Io, &JsonReadError::path, std::move(p), &JsonReadError::source, ec);
}

JsonReadError JsonReadError::parse_error(std::filesystem::path p, json::Error err) {
  return error_of<JsonReadError>(Kind::Parse,
                                 &JsonReadError::path, std::move(p),
                                 &JsonReadError::parse, std::move(err));
}

std::string JsonReadError::to_string() const {
  return (kind == Kind::Io ? "读取文件失败：" : "文件内容不是合法的 JSON：") + display_path(path);
}

std::string JsonReadError::source_text() const {
  return kind == Kind::Io ? source.message() : parse.to_string();
}

std::string display_path(const std::filesystem::path& p) { return text::from_utf8_lossy(p.native()); }

bool is_not_found_error(const std::error_code& ec) {
  return ec == std::errc::no_such_file_or_directory || ec == std::errc::not_a_directory;
}

Result<std::optional<std::string>, std::error_code> read_file_if_exists(const std::filesystem::path& path,
                                                                        size_t limit) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    std::error_code ec(errno, std::generic_category());
    if (is_not_found_error(ec)) return std::optional<std::string>{};
    return err(ec);
  }
  std::string out;
  char buf[65536];
  while (out.size() < limit) {
    const size_t want = std::min(sizeof buf, limit - out.size());
    ssize_t n = ::read(fd, buf, want);
    if (n < 0) {
      if (errno == EINTR) continue;
      std::error_code ec(errno, std::generic_category());
      ::close(fd);
      return err(ec);
    }
    if (n == 0) break;
    out.append(buf, static_cast<size_t>(n));
  }
  ::close(fd);
  return std::optional<std::string>{std::move(out)};
}

}  // namespace launcher_core::fs
