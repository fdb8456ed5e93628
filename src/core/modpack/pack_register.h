// The end of an import: the assembled `<work>/instance` folder gets its record with the pack as
// its source, the pack's patches and notes, then moves into `instances` under a free name (a
// no-replace rename, so two imports never take one folder); the record travels with the folder,
// so an instance is listed the moment it is there. The pack baseline `pack-origin.json` is
// written in the work folder before the move as well. Blocking.
#pragma once

#include <filesystem>
#include <optional>
#include <string>

#include "base/clock.h"
#include "base/result.h"
#include "core/instance/config.h"
#include "core/modpack/error.h"
#include "core/modpack/pack_origin.h"
#include "core/modpack/records.h"

namespace launcher_core::modpack {

// The file beside `work_instance` that names the folder of `instances` the one rename moves it
// to, written just before that rename: once `work_instance` is gone, the import is done.
inline constexpr std::string_view kImportedAsFile = "imported-as";

// Writes the record, patches and notes into `work_instance`, then moves it to instances/<free
// folder of the name> (noting the folder in kImportedAsFile first). A record that cannot be
// written fails with Instance, patches and notes with Write; either way nothing lands in
// `instances`.
Result<instance::Instance, ModpackError> register_imported_instance(const PackImportPlan& plan,
                                                                    const std::string& version_id,
                                                                    const std::optional<std::string>& requested_name,
                                                                    const std::filesystem::path& game_dir,
                                                                    const std::filesystem::path& work_instance,
                                                                    const Clock& clock = system_clock());

// The baseline of the plan as placed in `instance_dir`: downloads and hand-fetched files by the
// SHA-1 the pack states, override entries by the bytes on disk (library entries, folders and the
// launcher's own folders and worlds left out). UnsafePath for an override path that does not join.
Result<PackOriginManifest, ModpackError> pack_baseline(const PackImportPlan& plan,
                                                       const std::filesystem::path& instance_dir);

// Writes the baseline; a failure is only logged (the import still succeeds) and returned as its
// text, so the job can name it.
std::optional<std::string> record_pack_baseline(const PackImportPlan& plan, const std::filesystem::path& instance_dir);

}  // namespace launcher_core::modpack
