// SHA-1, the identity of files throughout the launcher: a running digest fed piece by piece
// (OpenSSL's EVP interface), and the digest of a whole file read once, sequentially, through one
// 64 KiB buffer (a stop asked between pieces ends the read). Digests are written as 40 lowercase
// hexadecimal digits; wherever two digests are compared, ASCII case is ignored (`same_digest`).
#pragma once

#include <cstddef>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <system_error>

#include "base/result.h"

namespace launcher_core::fs {

class Sha1 {
 public:
  Sha1();
  ~Sha1();
  Sha1(Sha1&& other) noexcept;
  Sha1& operator=(Sha1&& other) noexcept;
  Sha1(const Sha1&) = delete;
  Sha1& operator=(const Sha1&) = delete;

  void update(const void* data, size_t size);
  void update(std::string_view bytes) { update(bytes.data(), bytes.size()); }
  // The digest of everything fed so far, as 40 lowercase hexadecimal digits; the state is spent.
  std::string finish_hex();

 private:
  void* ctx_ = nullptr;  // EVP_MD_CTX
};

// The SHA-1 of a whole file (blocking: run it on the blocking pool). The open or read error is
// returned as it came; a partial digest is never returned. `stopping`, asked every megabyte, ends
// the read as soon as it answers true, with `std::errc::operation_canceled`.
Result<std::string, std::error_code> sha1_file(const std::filesystem::path& path,
                                               const std::function<bool()>& stopping = {});

// How many files are hashed at once: min(hardware threads, 8), at least 1.
unsigned hash_workers();

// Same length and equal ignoring ASCII case.
bool same_digest(std::string_view a, std::string_view b);

}  // namespace launcher_core::fs
