// Importing another launcher's instance by copying its game folder into a new instance of the
// launcher's own (the foreign folder is never linked or changed). The copy is the instance copy's
// staging-folder copy with the worlds and without the other launcher's own top-level files; for
// Prism and MultiMC the instance's settings, component patches, notes and local libraries are
// carried over when its data can be read. Blocking; the import job runs it on the blocking pool.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "base/result.h"
#include "core/external/launcher.h"
#include "core/fs/set_aside.h"
#include "core/instance/copy.h"
#include "core/instance/overrides.h"
#include "core/instance/patches.h"
#include "core/local_text.h"
#include "core/meta/version.h"

namespace launcher_core::instance {

// The top-level names of a foreign game folder that are never copied (compared in lower case).
inline constexpr const char* kForeignSkipNames[] = {"instance.cfg", "mmc-pack.json", "minecraftinstance.json",
                                                    "instance.json", "profile.json", ".curseclient"};

// What reading a Prism or MultiMC instance gives.
struct MmcImport {
  std::vector<std::pair<std::filesystem::path, std::string>> libraries;  // source file, path below libraries/
  std::optional<InstancePatches> patches;
  std::optional<std::string> notes;
  InstanceOverrides overrides;
  std::optional<uint32_t> recommended_memory_mb;
  std::vector<std::string> refused_jvm_args;  // dropped from the JVM arguments: not allowed to a player either
  std::vector<std::string> jar_mods;          // jar mods of the patches, not carried over (by shown name)
};

// The jar mods named in the notice and the notes line: the first kJarModNamesShown, each cut to
// kJarModNameChars characters, and how many more there are.
inline constexpr size_t kJarModNamesShown = 20;
inline constexpr size_t kJarModNameChars = 80;
struct ShownJarMods {
  std::vector<std::string> names;
  size_t more = 0;
};
ShownJarMods shown_jar_mods(const std::vector<std::string>& names);
// The import's notice of the jar mods left out ("… and N more" past the shown names).
ShownText jar_mods_left_out_notice(const std::vector<std::string>& names);
// The line an imported instance's notes get for jar mods that were not carried over, in both
// languages; and the notes with that line put first, where the notes are shown from (unchanged
// when there are none).
std::string jar_mods_left_out_note(const std::vector<std::string>& names);
std::optional<std::string> notes_with_jar_mods(std::optional<std::string> notes, const std::vector<std::string>& names);
// Reads the Prism/MultiMC instance folder (the linked-launchers subsystem supplies it).
using MmcReader = std::function<Result<MmcImport, meta::MetaError>(const std::filesystem::path& mmc_folder)>;

struct ForeignImportRequest {
  std::filesystem::path game_dir;
  std::string name;
  std::string game_version;
  std::optional<LoaderRef> loader;
  external::Launcher launcher = external::Launcher::Other;
  std::filesystem::path game_folder;  // the folder that is copied
  std::filesystem::path mmc_folder;   // Prism and MultiMC: where instance.cfg and mmc-pack.json lie
  // The launcher's quit: it ends the removal of a failed import's folder between entries (the
  // folder is set aside first, and the next start takes the rest).
  std::function<bool()> stopping;
  // Where the copy the move into place may take is noted (`copy_folder_to_new_instance`'s).
  fs::OwnWork* own = nullptr;
  // The job making the import: noted in the new instance (`core/jobs/job_notes.h`) and published
  // with it, so it reads done once the instance is in place.
  std::string job_id{};
};

// How the removal of a failed import's folder (set aside in `instances`) is logged, now and when
// the next start finishes it.
inline constexpr fs::RemovalLines kFailedImportRemoval{"launcher_core::external::foreign", "清理了导入失败的实例",
                                                       "清理导入失败的实例失败"};

// The new instance, and what the player should know about it (arguments dropped, worlds that
// were in use while they were copied).
struct ForeignImported {
  Instance instance;
  std::vector<ShownText> notices;
};

// The worlds (folder names below `saves`) whose `session.lock` a running game holds.
std::vector<std::string> worlds_in_use(const std::filesystem::path& game_folder);

// "官方启动器", "PCL", ..., "其他启动器".
std::string_view launcher_display_name(external::Launcher launcher);

Result<ForeignImported, copy::CopyError> import_foreign_instance(const ForeignImportRequest& request, const MmcReader& read_mmc,
                                                                 const copy::CancelCheck& cancelled,
                                                                 const copy::ProgressSink& progress,
                                                                 const Clock& clock = system_clock());

}  // namespace launcher_core::instance
