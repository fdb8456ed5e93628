#include "core/curseforge/fingerprint.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <vector>

namespace launcher_core::curseforge {
namespace {

constexpr uint32_t kFingerprintMul = 0x5BD1E995u;
constexpr size_t kFingerprintChunk = 64 * 1024;

constexpr bool fingerprint_skips(unsigned char b) { return b == 9 || b == 10 || b == 13 || b == 32; }

struct FingerprintFd {
  int fd = -1;
  ~FingerprintFd() {
    if (fd >= 0) ::close(fd);
  }
};

// Reads the whole file through the buffer, handing each piece to `sink`.
template <class Sink>
std::error_code fingerprint_pass(const std::filesystem::path& path, std::vector<unsigned char>& buffer, Sink&& sink) {
  FingerprintFd file;
  file.fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (file.fd < 0) return {errno, std::generic_category()};
  for (;;) {
    const ssize_t n = ::read(file.fd, buffer.data(), buffer.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return {errno, std::generic_category()};
    }
    if (n == 0) return {};
    sink(buffer.data(), static_cast<size_t>(n));
  }
}

}  // namespace

uint64_t fingerprint_kept_count(const unsigned char* data, size_t size) {
  uint64_t kept = 0;
  for (size_t i = 0; i < size; ++i) kept += fingerprint_skips(data[i]) ? 0 : 1;
  return kept;
}

FingerprintHasher::FingerprintHasher(uint64_t kept_bytes) : h_(static_cast<uint32_t>(kept_bytes) ^ 1u) {}

void FingerprintHasher::update(const unsigned char* data, size_t size) {
  for (size_t i = 0; i < size; ++i) {
    const unsigned char b = data[i];
    if (fingerprint_skips(b)) continue;
    carry_ |= static_cast<uint32_t>(b) << (8 * carried_);
    if (++carried_ < 4) continue;
    uint32_t k = carry_ * kFingerprintMul;
    k ^= k >> 24;
    k *= kFingerprintMul;
    h_ = (h_ * kFingerprintMul) ^ k;
    carry_ = 0;
    carried_ = 0;
  }
}

uint32_t FingerprintHasher::finish() {
  uint32_t h = h_;
  if (carried_ > 0) h = (h ^ carry_) * kFingerprintMul;
  h ^= h >> 13;
  h *= kFingerprintMul;
  h ^= h >> 15;
  return h;
}

Result<uint32_t, std::error_code> curseforge_fingerprint(const std::filesystem::path& path) {
  std::vector<unsigned char> buffer(kFingerprintChunk);
  uint64_t kept = 0;
  if (auto ec = fingerprint_pass(path, buffer, [&](const unsigned char* d, size_t n) { kept += fingerprint_kept_count(d, n); }))
    return err(ec);
  FingerprintHasher hasher(kept);
  if (auto ec = fingerprint_pass(path, buffer, [&](const unsigned char* d, size_t n) { hasher.update(d, n); }))
    return err(ec);
  return hasher.finish();
}

}  // namespace launcher_core::curseforge
