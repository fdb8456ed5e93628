// Installer processors: the variable table built from the profile's data values, the resolution
// of processor arguments against it, which processors run on a client and under which name, and
// one processor run as a child Java process (class path from Maven coordinates, main class from
// the jar's manifest, output captured into the log, outputs checked against their SHA-1). The
// DOWNLOAD_MOJMAPS task is done by the launcher's own download engine instead. A work folder
// reached through a held stage folder is reached the same way by the child, which keeps the
// hold's descriptor at its number (`InstallContext::stage_fd`); what the child prints is logged
// and reported with the folder's real path.
//
// Every file a processor is told to write, and every data file unpacked for it, must lie inside
// the game directory or the install's work folder; a profile that points elsewhere fails. While a
// processor runs it holds the transfer turn of every file it writes (the per-file lock the
// downloads take, through the context's network state), so two installs of one game version, or a
// download of the same library, never write it at once. Every output of the game directory it
// is told (the argument after an "--out…" flag, any argument naming a declared output, and a
// folder after an "--out…" or "--…-to" flag) is written beside its place and moved in once the run
// is checked, so a game that runs meanwhile with that library open never sees it change under it.
#pragma once

#include <filesystem>
#include <map>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/result.h"
#include "core/install/error.h"
#include "core/loaders/context.h"
#include "core/loaders/installer_profile.h"
#include "core/meta/version.h"

namespace launcher_core::loaders {

using VariableTable = std::map<std::string, std::string>;

struct ProcessorVariables {
  VariableTable table;
  std::vector<std::pair<std::string, std::filesystem::path>> extract;  // (archive entry, target)
};

// `work` is the install's work folder. Installer "无法识别的库坐标：<c>"; UnsafePath.
Result<ProcessorVariables, install::InstallError> build_processor_variables(
    const std::map<std::string, DataEntry>& data, const std::filesystem::path& game_dir,
    const std::filesystem::path& work, const std::filesystem::path& client_jar, const std::filesystem::path& installer,
    std::string_view game_version);

std::vector<Processor> client_side_processors(const std::vector<Processor>& processors);
std::string processor_name(const Processor& p);
// The library files of coordinate-form data values that the processors' arguments name as {KEY}.
std::vector<std::filesystem::path> processor_library_outputs(const std::vector<Processor>& processors,
                                                             const std::map<std::string, DataEntry>& data,
                                                             const std::filesystem::path& game_dir);
Result<std::filesystem::path, install::InstallError> coordinate_library_path(const std::filesystem::path& game_dir,
                                                                             std::string_view coordinate);
Result<std::string, install::InstallError> resolve_processor_arg(std::string_view tmpl, const VariableTable& vars,
                                                                 const std::filesystem::path& game_dir);

// Runs one processor with `java` in `work`; `work` and the game directory bound where its
// output paths may point.
Status<install::InstallError> run_processor(const InstallContext& ctx, const std::filesystem::path& work,
                                            const Processor& processor, const std::string& name,
                                            const VariableTable& vars);

// DOWNLOAD_MOJMAPS: the version's client mappings to the processor's --output.
Status<install::InstallError> download_mojmaps(const InstallContext& ctx, const std::filesystem::path& work,
                                               const meta::VersionJson& version, const Processor& processor,
                                               const VariableTable& vars);

// Whether a path lies inside one of the roots (compared lexically, after normalising).
bool path_within(const std::filesystem::path& path, const std::filesystem::path& root);

}  // namespace launcher_core::loaders
