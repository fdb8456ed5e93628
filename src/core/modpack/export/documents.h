// The generated documents of the export formats: the Modrinth index (also in a full offline
// archive, with no linked files), the CurseForge manifest and its human-readable mod list, and the
// MultiMC/Prism instance files (component list, instance.cfg, one patch file per component patch).
// Every JSON document is pretty-printed with two-space indentation and ends with one line feed.
// Pure: no file is touched.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/result.h"
#include "core/instance/records.h"
#include "core/modpack/error.h"
#include "core/modpack/export/records.h"

namespace launcher_core::modpack::pack_export {

// The loader version a pack publishes: a legacy NeoForge "1.20.1-47.1.x" without its "1.20.1-",
// a Forge version that begins with "<game>-" without that prefix, any other unchanged.
std::string normalize_loader_version(std::string_view game_version, const instance::LoaderRef& loader);

// The "modrinth.index.json" bytes. `linked` are the items referenced by their Modrinth download
// (each has one file, a sha1 and a Modrinth link).
std::string build_modrinth_index(const ResolvedPack& pack, const ExportPlan& plan,
                                 const std::vector<const ExportPlanItem*>& linked);

// The "manifest.json" bytes; `linked` are the items referenced through their CurseForge link.
std::string build_curseforge_manifest(const ResolvedPack& pack, const ExportPlan& plan,
                                      const std::vector<const ExportPlanItem*>& linked);
// "modlist.html": one list entry per link, sorted by lower-cased name (stable).
std::string build_mod_list_html(const std::vector<CurseForgeLink>& links);
std::string escape_html(std::string_view text);

// "mmc-pack.json", "instance.cfg" and "patches/<uid>.json" in that order. Invalid when a patch's
// uid is not one safe file-name segment.
Result<std::vector<std::pair<std::string, std::string>>, ModpackError> build_mmc_documents(const ResolvedPack& pack,
                                                                                        const ExportPlan& plan);

}  // namespace launcher_core::modpack::pack_export
