/*
 * Feeds bytes into an OpenSSL digest context and turns the result into hex text, for memory or for
 * a whole file. `sha1_file` checks the opened descriptor, then loops from `read` to `update` until
 * end of file, and only then calls `finish_hex`. Each context has one owning `Sha1`, which frees
 * it.
 */
#include "core/fs/sha1.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <memory>
#include <thread>
#include <openssl/evp.h>

#include "base/hex.h"
#include "core/fs/read_file.h"

namespace launcher_core::fs {

Sha1::Sha1() : ctx_(EVP_MD_CTX_new()) { EVP_DigestInit_ex(static_cast<EVP_MD_CTX*>(ctx_), EVP_sha1(), nullptr); }

Sha1::~Sha1() { EVP_MD_CTX_free(static_cast<EVP_MD_CTX*>(ctx_)); }

// The source keeps a null context: its destructor still works, since EVP_MD_CTX_free ignores null,
// but it must be assigned again before it is fed.
Sha1::Sha1(Sha1&& other) noexcept : ctx_(other.ctx_) { other.ctx_ = nullptr; }

Sha1& Sha1::operator=(Sha1&& other) noexcept {
  // Without this test a self-move would free the context and then null it.
  if (this != &other) {
    EVP_MD_CTX_free(static_cast<EVP_MD_CTX*>(ctx_));
    ctx_ = other.ctx_;
    other.ctx_ = nullptr;
  }
  return *this;
}

void Sha1::update(const void* data, size_t size) {
  if (size) EVP_DigestUpdate(static_cast<EVP_MD_CTX*>(ctx_), data, size);
}

std::string Sha1::finish_hex() {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int len = 0;
  // Sets `len` to 20 for SHA-1, so 40 digits come out of the larger buffer.
  EVP_DigestFinal_ex(static_cast<EVP_MD_CTX*>(ctx_), digest, &len);
  return to_hex(digest, len);
}

Result<std::string, std::error_code> sha1_file(const std::filesystem::path& path, const std::function<bool()>& stopping) {
  // Opening never waits (a FIFO answers at once) and only a regular file is read: a planted pipe
  // or a link to a device never hangs nor floods the hashing.
  int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) return err(std::error_code(errno, std::generic_category()));
  struct stat st {};
  std::error_code refused;
  // Asked of the descriptor, not the path, so the file checked is the file read even if the name
  // is replaced meanwhile.
  if (::fstat(fd, &st) != 0) refused = std::error_code(errno, std::generic_category());
  else if (S_ISDIR(st.st_mode)) refused = std::make_error_code(std::errc::is_a_directory);
  else if (!S_ISREG(st.st_mode)) refused = not_regular_file_error();
  if (refused) {
    ::close(fd);
    return err(refused);
  }
  constexpr size_t kBuffer = 65536;
  constexpr unsigned kPiecesPerAsk = 16;  // a megabyte between two looks at `stopping`
  auto buffer = std::make_unique<char[]>(kBuffer);
  Sha1 sha;
  for (unsigned piece = 0;; ++piece) {
    // Piece 0 asks before any read; after 16 full reads (16 x 65536 = 1048576 bytes) it asks
    // again.
    if (stopping && piece % kPiecesPerAsk == 0 && stopping()) {
      ::close(fd);
      return err(std::make_error_code(std::errc::operation_canceled));
    }
    ssize_t n = ::read(fd, buffer.get(), kBuffer);
    if (n < 0) {
      // Saved before `close`, which may overwrite errno.
      std::error_code ec(errno, std::generic_category());
      ::close(fd);
      return err(ec);
    }
    if (n == 0) break;
    sha.update(buffer.get(), static_cast<size_t>(n));
  }
  ::close(fd);
  return sha.finish_hex();
}

// `hardware_concurrency` may answer 0 when unknown, which becomes 1; 32 becomes 8.
unsigned hash_workers() { return std::clamp<unsigned>(std::thread::hardware_concurrency(), 1, 8); }

bool same_digest(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    char x = a[i], y = b[i];
    // Folded by hand, so the locale plays no part: "0A" equals "0a".
    if (x >= 'A' && x <= 'Z') x = static_cast<char>(x - 'A' + 'a');
    if (y >= 'A' && y <= 'Z') y = static_cast<char>(y - 'A' + 'a');
    if (x != y) return false;
  }
  return true;
}

}  // namespace launcher_core::fs
