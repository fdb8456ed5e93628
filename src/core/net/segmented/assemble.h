// Joining a completed segmented download: the other segment files are appended, in file order, to
// the first one (each chunk read once, hashed and written from the same 256 KiB buffer when a SHA-1
// is expected; otherwise by `copy_file_range` where the kernel allows, else through the buffer), the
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

namespace launcher_core::net::segmented {

struct AssemblyFailure {
  std::optional<std::error_code> io;  // an I/O error (explained as a disk failure)
  std::string message;                // otherwise the check's text
};

// Blocking. `head_sha1` has consumed exactly the bytes of the first segment's file, when given.
std::optional<AssemblyFailure> assemble_segments(const std::filesystem::path& target, std::vector<SavedSegment> segments,
                                                 uint64_t total, const std::optional<std::string>& expected_sha1,
                                                 std::optional<fs::Sha1> head_sha1);

}  // namespace launcher_core::net::segmented
