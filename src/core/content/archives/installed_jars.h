// What the jars installed in instances read as to a drop check: each jar's mod id and version, by
// the drop classification's own rule (`classify.h`), kept by path while the file stays the same
// (the same file, size, modification and change time). An unchanged jar is read once, by
// whichever reads it first: a drop check, or the content refresh, which hands over the archive it
// already has open. At most kKeptInstalledJars readings are kept; when full, all are let go at
// once. Thread-safe; blocking file work.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <sys/types.h>

#include "core/content/archives/records.h"

namespace launcher_core::content::archives {

inline constexpr size_t kKeptInstalledJars = 4096;

// What tells a file unchanged. Taken before the file is read, so a change during the reading
// makes the next one read again.
struct JarStamp {
  dev_t device = 0;
  ino_t inode = 0;
  uint64_t size = 0;
  int64_t modified = 0, modified_nsec = 0, changed = 0, changed_nsec = 0;
  bool operator==(const JarStamp&) const = default;
};
// None when the path cannot be looked at.
std::optional<JarStamp> jar_stamp(const std::filesystem::path& path);

// The installed jar's reading (only its mod id and version are kept): the one kept while the file
// is unchanged, else classify_dropped_file's, which is then kept.
DroppedFile read_installed_jar(const std::filesystem::path& path);

// Keeps `read` (classified from an archive the caller opened of `path` after taking `stamp`) as
// the jar's reading.
void keep_installed_jar(const std::filesystem::path& path, const JarStamp& stamp, DroppedFile read);

}  // namespace launcher_core::content::archives
