// Reading one version's file and merging a child version over its resolved parent: the two steps
// from which version resolution, component patches and the launch preflight build the one view of
// a version that installation and launch work from.
#pragma once

#include <filesystem>
#include <string_view>

#include "base/result.h"
#include "core/meta/version.h"

namespace launcher_core::install::vanilla {

// Reads and parses versions/<id>/<id>.json. An id that is not one safe folder name is InvalidId
// (nothing is touched), a missing file NotFound, another read failure Io, a refused document
// Parse. The record keeps the file's own `id`.
Result<meta::VersionJson, meta::MetaError> read_version_json(const std::filesystem::path& game_dir,
                                                             std::string_view id);

// The child merged over the parent: scalar fields and whole records from the child when present,
// argument lists parent first, and the child's libraries followed by the parent's libraries that
// no child library supersedes (same library key, same natives, and rules that are absent or
// empty on the child or equal to the parent's). `inheritsFrom` is always absent. Never fails.
meta::VersionJson merge_version_json(meta::VersionJson child, meta::VersionJson parent);

}  // namespace launcher_core::install::vanilla
