// A client stream over a local (Unix domain) socket: connect to a path, write everything, read
// an exact number of bytes with a time limit. Used to speak to local desktop clients.
#pragma once

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace launcher_platform::local_stream {

class Stream {
 public:
  Stream() = default;
  explicit Stream(int fd) : fd_(fd) {}
  Stream(Stream&& o) noexcept : fd_(o.fd_) { o.fd_ = -1; }
  Stream& operator=(Stream&& o) noexcept;
  Stream(const Stream&) = delete;
  Stream& operator=(const Stream&) = delete;
  ~Stream() { close(); }

  bool is_open() const { return fd_ >= 0; }
  bool write_all(std::string_view bytes);
  // Exactly `n` bytes, or none when the peer ended, failed or took longer than `timeout`.
  std::optional<std::string> read_exact(size_t n, std::chrono::milliseconds timeout);
  void close();

 private:
  int fd_ = -1;
};

// None when nothing listens there.
std::optional<Stream> connect(const std::filesystem::path& path);

}  // namespace launcher_platform::local_stream
