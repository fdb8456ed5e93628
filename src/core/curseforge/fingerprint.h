// The CurseForge fingerprint of a file: 32-bit MurmurHash2 with seed 1 over the file's bytes with
// tab, line feed, carriage return and space left out (they count neither as data nor in the
// length). CurseForge keys its file records by this number, so a file on disk can be recognised
// by it when its SHA-1 is unknown. The file is read twice through one 64 KiB buffer (a counting
// pass for the length, then the hashing pass) and never held whole in memory.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <system_error>

#include "base/result.h"

namespace launcher_core::curseforge {

// Blocking: run it on the blocking pool. The open or read error of either pass is returned as it
// came; a partial value is never returned.
Result<uint32_t, std::error_code> curseforge_fingerprint(const std::filesystem::path& path);

// The form the content steps call (blocking too): `curseforge_fingerprint` as one step of their
// work. A computation that gives no result (it threw) is the catch-all error
// `fingerprint_task_error()`, its text in a debug line "算指纹的任务异常结束"; the caller logs the
// failure of the file as it logs any other.
Result<uint32_t, std::error_code> fingerprint_file(const std::filesystem::path& path);
std::error_code fingerprint_task_error();

// The hashing pass fed piece by piece, for callers that already know the kept-byte count (the
// file function above, and tests that check pieces split anywhere hash as one).
class FingerprintHasher {
 public:
  explicit FingerprintHasher(uint64_t kept_bytes);
  void update(const unsigned char* data, size_t size);
  uint32_t finish();

 private:
  uint32_t h_;
  uint32_t carry_ = 0;   // kept bytes of the unfinished group, little-endian
  unsigned carried_ = 0;  // how many (0..3)
};

// The number of bytes the fingerprint keeps.
uint64_t fingerprint_kept_count(const unsigned char* data, size_t size);

}  // namespace launcher_core::curseforge
