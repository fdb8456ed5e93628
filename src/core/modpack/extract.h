// Extraction of chosen pack archive entries into a folder: each entry streamed from the
// decompressor through a temporary file beside its target and renamed over it, so a reader of the
// folder never sees half a file. Sizes are counted, not trusted: an entry that yields more bytes
// than its record states stops the call, the CRC is checked, links are refused, and the whole call
// writes at most 4 GiB. Temporary names are the atomic writer's (fs/temp_files.h `temp_name_for`). Blocking.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "base/result.h"
#include "core/modpack/error.h"

namespace launcher_core::modpack {

inline constexpr uint64_t kMaxExtractedBytes = 4294967296ull;

struct ArchiveEntryCopy {
  std::string entry;   // the name inside the archive, compared exactly
  std::string target;  // relative to the destination, '/' or '\' separated
};

struct ExtractHooks {
  std::function<bool()> cancelled;                         // checked before each entry
  std::function<void(uint64_t done, uint64_t total)> done;  // after each entry
  // Set: the files are not flushed to the disk one by one; each written target is appended here
  // and the caller hands the list to `sync_extracted_files` before anyone relies on them (for a
  // staging folder that is published in one rename afterwards).
  std::vector<std::filesystem::path>* unsynced = nullptr;
};

// Entries in list order; the first failure stops the call, entries written before it stay.
// Invalid "读取 <entry> 失败：…" (missing, unreadable, longer than its record, CRC), Rejected (a
// link, past the 4 GiB budget), UnsafePath (a target that does not join), Write (the file).
Status<ModpackError> extract_pack_overrides(const std::filesystem::path& archive,
                                            const std::vector<ArchiveEntryCopy>& entries,
                                            const std::filesystem::path& destination, const ExtractHooks& hooks = {});

// Flushes extracted files to the disk, several at a time; Write for the first that fails.
Status<ModpackError> sync_extracted_files(const std::vector<std::filesystem::path>& files);

}  // namespace launcher_core::modpack
