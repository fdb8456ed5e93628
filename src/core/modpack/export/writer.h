// The export archive writer: an export plan and the confirmed options become one zip at the
// chosen destination, in one of four layouts (Modrinth pack, CurseForge pack, MultiMC/Prism
// instance, full offline pack). Items with a usable platform link are referenced instead of
// carried where the format allows it; everything else selected is embedded. Entries carry the
// fixed time 1980-01-01 00:00, "/" separators, and are stored when already compressed (jar, zip,
// png, jpg, jpeg, ogg, mca, dat, gz) or deflated at level 6.
//
// The archive is written to a temporary file of its own beside the destination (created
// exclusively, never an existing file) and moved onto the destination only when complete; on
// failure or cancellation the temporary file is removed and the destination is left as it was.
// Sources are opened without following a link and must be regular files, so a file swapped for a
// link after the scan is never archived. Names another system could not unpack (invalid
// characters, reserved device names, trailing dots or blanks, names equal but for letter case)
// are refused before anything is written. Blocking; run it on the blocking pool.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>

#include "base/result.h"
#include "core/modpack/error.h"
#include "core/modpack/export/records.h"

namespace launcher_core::modpack::pack_export {

inline constexpr uint64_t kMaxExportEntryBytes = 4294967296ull;  // an entry this size or larger

struct ExportHooks {
  std::function<bool()> cancelled;                            // polled before each entry and after each chunk
  std::function<void(uint64_t done, uint64_t total)> progress;  // bytes
};

struct ExportOutcome {
  std::filesystem::path path;
  uint64_t bytes = 0;   // the finished archive's size, 0 when it could not be read
  uint64_t linked = 0;  // items written as platform references
  uint64_t packed = 0;  // files embedded (generated documents not counted)
};

// Invalid: an entry of 4 GiB or more (before anything is created), a name that cannot be
// unpacked elsewhere, a patch id that is no file name; Io with the temporary, source or
// destination path; Cancelled.
Result<ExportOutcome, ModpackError> write_export_archive(const ExportPlan& plan, const ExportOptions& options,
                                                         const std::filesystem::path& destination,
                                                         const ExportHooks& hooks = {});

// Whether an entry of that archive name is stored rather than deflated.
bool stored_without_compression(std::string_view archive_name);

}  // namespace launcher_core::modpack::pack_export
