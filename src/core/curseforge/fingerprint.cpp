/*
 * Computes a 32-bit hash of a file with its whitespace left out, using a fixed amount of memory.
 * The hash's starting state depends on how many bytes are kept, which is known only once the whole
 * file has been read, so a counting pass has to come before the hashing pass. Both go through the
 * same reading function and skip table. The hasher in between takes the count at construction and
 * then the bytes in file order, in pieces of whatever size the reads give. The outermost function
 * runs all this as a barrier step and turns a run without a result into an error code of its own.
 */
#include "core/curseforge/fingerprint.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <string>
#include <system_error>
#include <vector>

#include "base/log.h"
#include "core/barrier.h"
#include "core/fs/read_file.h"

namespace launcher_core::curseforge {
namespace {

constexpr uint32_t kFingerprintMul = 0x5BD1E995u;
constexpr size_t kFingerprintChunk = 64 * 1024;

// The one definition of a byte left out. Counting and hashing both read the table built from it,
// which keeps the length and the data in step.
constexpr bool fingerprint_skips(unsigned char b) { return b == 9 || b == 10 || b == 13 || b == 32; }

// 1 for the bytes left out, 0 for the rest: one load per byte instead of four compares.
constexpr std::array<unsigned char, 256> kSkips = [] {
  std::array<unsigned char, 256> t{};
  for (unsigned b = 0; b < 256; ++b) t[b] = fingerprint_skips(static_cast<unsigned char>(b)) ? 1 : 0;
  return t;
}();

// One MurmurHash2 round: the word is scrambled by itself before it meets the state. The products
// wrap modulo 2^32, which the hash relies on.
constexpr uint32_t fingerprint_mix(uint32_t h, uint32_t word) {
  uint32_t k = word * kFingerprintMul;
  k ^= k >> 24;
  k *= kFingerprintMul;
  return (h * kFingerprintMul) ^ k;
}

// Closes the descriptor on every way out of the pass, also when the sink throws. A negative value
// marks a failed open and is not closed.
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
  // Never waits on a pipe nor reads a device: only a regular file is fingerprinted.
  file.fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (file.fd < 0) return {errno, std::generic_category()};
  struct stat st {};
  // The type is asked of the open descriptor, not of the path, so the answer is about the very
  // file that is read below. errno is copied into the result before the descriptor is closed.
  if (::fstat(file.fd, &st) != 0) return {errno, std::generic_category()};
  if (S_ISDIR(st.st_mode)) return std::make_error_code(std::errc::is_a_directory);
  if (!S_ISREG(st.st_mode)) return fs::not_regular_file_error();
  for (;;) {
    // The buffer must not be empty: a read of zero bytes returns 0, which counts as the end of the
    // file here.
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
  uint64_t skipped = 0;
  // The entries are 1 or 0, so their sum is the number of skipped bytes: "a b" is 3 bytes with 1
  // skipped and 2 kept.
  for (size_t i = 0; i < size; ++i) skipped += kSkips[data[i]];
  return size - skipped;
}

// Only the low 32 bits of the count enter the state; 5 kept bytes start it at 5 ^ 1 = 4. The count
// must equal the number of kept bytes later passed to `update`, or the result is a different
// number.
FingerprintHasher::FingerprintHasher(uint64_t kept_bytes) : h_(static_cast<uint32_t>(kept_bytes) ^ 1u) {}

void FingerprintHasher::update(const unsigned char* data, size_t size) {
  size_t i = 0;
  while (i < size) {
    // Whole groups of four kept bytes at once, while no group is half filled.
    if (carried_ == 0) {
      uint32_t h = h_;
      while (i + 4 <= size) {
        const unsigned char* p = data + i;
        // A skipped byte among the four would let a later byte move up into the group, so such a
        // stretch goes byte by byte.
        if ((kSkips[p[0]] | kSkips[p[1]] | kSkips[p[2]] | kSkips[p[3]]) != 0) break;
        // The shifts put the first byte lowest on any machine: bytes 1, 2, 3, 4 give 0x04030201.
        h = fingerprint_mix(h, static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 |
                                   static_cast<uint32_t>(p[2]) << 16 | static_cast<uint32_t>(p[3]) << 24);
        i += 4;
      }
      h_ = h;
      if (i == size) break;
    }
    // One byte at a time around the bytes left out.
    const unsigned char b = data[i++];
    if (kSkips[b]) continue;
    // The number of bytes held gives the next one's place: with two held it is shifted by 16. An
    // unfinished group stays in the fields between calls, so a piece may end anywhere.
    carry_ |= static_cast<uint32_t>(b) << (8 * carried_);
    if (++carried_ < 4) continue;
    h_ = fingerprint_mix(h_, carry_);
    carry_ = 0;
    carried_ = 0;
  }
}

uint32_t FingerprintHasher::finish() {
  uint32_t h = h_;
  // One to three leftover bytes are mixed in without the scrambling of a full word. With none left
  // the step must be skipped, as the multiplication alone would change the hash.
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

namespace {

class FingerprintTaskCategory : public std::error_category {
 public:
  const char* name() const noexcept override { return "fingerprint task"; }
  std::string message(int) const override { return "the fingerprint was not computed"; }
};

}  // namespace

std::error_code fingerprint_task_error() {
  // An error_code keeps a pointer to its category and categories compare by address, so a single
  // static object keeps the codes valid and equal to one another.
  static const FingerprintTaskCategory category;
  // The value is 1 because 0 in an error_code means no error.
  return {1, category};
}

Result<uint32_t, std::error_code> fingerprint_file(const std::filesystem::path& path) {
  // Two results are nested here: the outer one tells whether the step ran to its end, the inner
  // one holds the fingerprint or the file's own error and is passed on unchanged.
  auto ran = barrier::step("fingerprint", log::Level::Debug, "launcher_core::curseforge", "算指纹的任务异常结束",
                           [&] { return curseforge_fingerprint(path); });
  if (!ran) return err(fingerprint_task_error());
  return std::move(ran).value();
}

}  // namespace launcher_core::curseforge
