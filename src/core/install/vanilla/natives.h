// Native library archives: the jars a version's library list marks with an exclude list are
// unpacked into the version's natives folder (`versions/<id>/natives-<os>-<arch>`). Entry names
// that would leave the folder or are not valid file names are skipped with a warning, META-INF/
// and the library's exclude prefixes are left out, and the bytes written are capped per entry and
// per run. A file already there with the entry's size and CRC-32 is kept; any other is written to
// a temporary file beside it and renamed over it, so a game still holding the old file never sees
// a half-written one.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#include "base/result.h"
#include "core/install/error.h"

namespace launcher_core::install::vanilla {

struct ExtractLimits {
  uint64_t max_entry_bytes = 256ull << 20;  // one entry's uncompressed bytes
  uint64_t max_total_bytes = 1ull << 30;    // all entries of one run
  // Entries of all archives of one run; real natives archives hold a few dozen each.
  uint64_t max_entries = 10000;
};

// The failure of one archive: the system error (or a generic one) and what happened.
struct JarError {
  std::error_code code;
  std::string detail;
};

// Bytes written so far by a run; shared across the archives of one run.
struct ExtractBudget {
  ExtractLimits limits;
  uint64_t written = 0;
  uint64_t entries = 0;  // entries of the archives opened so far
};

// Unpacks one archive into `folder`; the writer's temporary an earlier run's unpack left beside
// an entry's file when a kill cut it goes first (never one of this run's). Blocking.
Status<JarError> extract_natives_jar(const std::filesystem::path& jar, const std::filesystem::path& folder,
                                     const std::vector<std::string>& exclude, ExtractBudget& budget);

struct NativesJar {
  std::filesystem::path jar;
  std::vector<std::string> exclude;
};

// Unpacks every archive in order; the first failure ends the run with Extract naming that jar.
// Blocking.
Status<InstallError> extract_natives(const std::vector<NativesJar>& jars, const std::filesystem::path& folder,
                                     ExtractLimits limits = {});

}  // namespace launcher_core::install::vanilla
