/*
 * Makes a new temporary folder and writes new files, both open to their owner alone. Failures come
 * back as the error code of the system call.
 */
#include "platform/private_folder.h"

#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <cerrno>
#include <string>

namespace launcher_platform::private_folder {

using launcher_core::err;

launcher_core::Result<std::filesystem::path, std::error_code> make_private_temp_folder(std::string_view prefix) {
  std::error_code ec;
  std::filesystem::path base = std::filesystem::temp_directory_path(ec);
  // Used when the configured temporary folder is missing or is no folder.
  if (ec) base = "/tmp";
  std::string pattern = (base / (std::string(prefix) + "XXXXXX")).string();
  // mkdtemp() writes the chosen letters over the six X, so `pattern` then holds the real name.
  if (::mkdtemp(pattern.data()) == nullptr) return err(std::error_code(errno, std::generic_category()));
  return std::filesystem::path(pattern);
}

launcher_core::Result<launcher_core::Unit, std::error_code> write_new_file(const std::filesystem::path& path,
                                                                           std::span<const unsigned char> bytes) {
  // O_EXCL refuses a name that exists, even a dangling link, so nothing already there is written
  // to.
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) return err(std::error_code(errno, std::generic_category()));
  size_t done = 0;
  while (done < bytes.size()) {
    ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      int e = errno;
      ::close(fd);
      return err(std::error_code(e, std::generic_category()));
    }
    done += static_cast<size_t>(n);
  }
  // Some file systems report a failed write only at the close.
  if (::close(fd) != 0) return err(std::error_code(errno, std::generic_category()));
  return launcher_core::ok_unit();
}

}  // namespace launcher_platform::private_folder
