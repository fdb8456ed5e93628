// Joining a completed segmented download: the other segment files are appended, in file order, to
// the first one (what still needs hashing is read once, hashed and written from the same 256 KiB
// buffer; what needs none, or was hashed while it downloaded, is copied by `copy_file_range` where
// the kernel allows, else through the buffer), the
// result's size and SHA-1 (or, without a SHA-1, its structure) are checked, and only then is it
// renamed onto the target and the sidecar removed. A failed check leaves the target untouched.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <system_error>
#include <variant>
#include <vector>

#include "core/fs/sha1.h"
#include "core/net/segmented/plan.h"
#include "core/net/segmented/trail.h"

namespace launcher_core::net::segmented {

struct AssemblyFailure {
  std::optional<std::error_code> io;  // an I/O error (explained as a disk failure)
  std::string message;                // otherwise the check's text
};

// Blocking. `hashed`, when given, has consumed exactly the joined file's first bytes (the first
// segment's, or what the trailing digest reached); only the rest is read for the SHA-1. When
// `joined` is not 0 the first segment's file already holds the file's first `joined` bytes (the
// segments within them were moved onto it while they downloaded). With `release`, the appended
// segment files' last references are dropped there, after the join.
std::optional<AssemblyFailure> assemble_segments(const std::filesystem::path& target, std::vector<SavedSegment> segments,
                                                 uint64_t total, const std::optional<std::string>& expected_sha1,
                                                 std::optional<HashedPrefix> hashed, uint64_t joined = 0,
                                                 const download::Poster* release = nullptr);

}  // namespace launcher_core::net::segmented
