/*
 * Connects to a Unix domain socket and moves exact amounts of bytes over it. connect() makes the
 * Stream, which owns the descriptor. A failed write or read may have moved part of the bytes
 * already, so the position in the stream is then unknown.
 */
#include "platform/local_stream.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace launcher_platform::local_stream {

Stream& Stream::operator=(Stream&& o) noexcept {
  if (this != &o) {
    close();
    fd_ = o.fd_;
    o.fd_ = -1;
  }
  return *this;
}

void Stream::close() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
}

bool Stream::write_all(std::string_view bytes) {
  size_t done = 0;
  while (done < bytes.size()) {
    // MSG_NOSIGNAL turns a peer that has gone into an error instead of a SIGPIPE. send() may take
    // fewer bytes than offered, hence the loop.
    ssize_t n = ::send(fd_, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += static_cast<size_t>(n);
  }
  return true;
}

std::optional<std::string> Stream::read_exact(size_t n, std::chrono::milliseconds timeout) {
  std::string out(n, '\0');
  size_t done = 0;
  // One deadline covers the whole read, so bytes trickling in do not extend it.
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  while (done < n) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) return std::nullopt;
    pollfd p{fd_, POLLIN, 0};
    int r = ::poll(&p, 1, static_cast<int>(left.count()));
    if (r < 0 && errno == EINTR) continue;
    if (r <= 0) return std::nullopt;
    ssize_t got = ::recv(fd_, out.data() + done, n - done, 0);
    if (got < 0 && errno == EINTR) continue;
    // 0 means the peer closed before all `n` bytes came.
    if (got <= 0) return std::nullopt;
    done += static_cast<size_t>(got);
  }
  return out;
}

std::optional<Stream> connect(const std::filesystem::path& path) {
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  const std::string p = path.string();
  // The closing zero must fit as well: with the 108 bytes of Linux, a path may have 107.
  if (p.size() >= sizeof addr.sun_path) return std::nullopt;
  std::memcpy(addr.sun_path, p.c_str(), p.size() + 1);
  int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return std::nullopt;
  if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
    ::close(fd);
    return std::nullopt;
  }
  return Stream(fd);
}

}  // namespace launcher_platform::local_stream
