// Worlds into an instance's saves folder: a world archive is searched for its level.dat, only
// that world's entries are unpacked (safe paths, links skipped, at most 200,000 entries and
// 4 GiB) into a hidden ".qorn-incoming-<uuid>" folder that one rename gives a free name. The game
// takes any folder of saves holding a level.dat for a world, so the world's level files are
// written last, each through a temporary name, once everything else is whole: a folder cut off
// before that is never listed. A failed unpacking, or one that throws, removes that folder.
// Dropped world folders are copied the same way, links inside them skipped. The incoming folder
// is recorded in the launcher's ledger of its own work (fs/own_work.h) before it is made: a quit
// stops the unpacking, the copy and the removal between entries, and what it leaves (and what a
// kill leaves) goes at the next start (`own_incoming_world_leftovers`); one the launcher cannot
// tell as its own (another launcher's, sharing the saves through a link) waits an hour
// (`incoming_world_leftovers`). Blocking: callers run it on the blocking pool.
#pragma once

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "base/result.h"
#include "core/fs/own_work.h"
#include "core/fs/set_aside.h"
#include "core/paths.h"

namespace launcher_core::content::archives {

class ZipReader;

// The error of every world install.
struct MapError {
  enum class Kind { NoWorld, TooLarge, Unsafe, BadArchive, Io, Stopped };
  Kind kind;
  std::string detail;            // BadArchive: the reader's text
  paths::SafePathError unsafe{};  // Unsafe: the refused path
  std::error_code io;            // Io

  // The display text ("压缩包里没有找到存档（level.dat）", "地图解压出来太大了（超过 4 GB），停止安装",
  // "地图压缩包里有不安全的路径", "地图压缩包坏了：…", "读写存档文件夹失败", "启动器正在退出，没装完的世界下次启动时清理").
  std::string to_string() const;
};

struct WorldLimits {
  uint64_t max_entries;
  uint64_t max_bytes;
};
WorldLimits default_world_limits();

// True when the part after the last '/' is "level.dat" in any ASCII case.
bool is_level_dat(std::string_view name);
// A valid folder name: control characters and < > : " / \ | ? * become spaces, blanks and dots
// trimmed from the ends, at most 80 characters; "地图" when nothing is left.
std::string world_folder_name(std::string_view text);
// `name`, else "name (2)", "name (3)", … : the first that nothing in `saves` carries.
std::string unique_world_folder(const std::filesystem::path& saves, const std::string& name);

// Asked between entries: true once the launcher quits (the work then ends as Stopped).
using Stopping = std::function<bool()>;

// Called once an incoming world is whole, right before the rename that gives it its name: a job
// whose last step that rename is notes itself there (core/jobs/job_notes.h).
using BeforeNaming = std::function<void()>;

// Unpacks the world of the archive into a new folder of `saves`; the folder's name, or the error.
// `fallback` names a world whose level.dat lies at the archive's root.
Result<std::string, MapError> install_world_archive(const std::filesystem::path& archive,
                                                    const std::filesystem::path& saves, std::string_view fallback,
                                                    const Stopping& stopping,
                                                    const WorldLimits& limits = default_world_limits(),
                                                    fs::OwnWork* own = nullptr, const BeforeNaming& before_naming = {});

// The entries below `prefix` into `target`.
Status<MapError> extract_world_entries(ZipReader& archive, std::string_view prefix,
                                       const std::filesystem::path& target, uint64_t max_bytes,
                                       const Stopping& stopping);

// What a dropped world folder may hold in all; every copied file or folder takes one entry and
// its size.
struct CopyBudget {
  uint64_t entries_left = 200'000;
  uint64_t bytes_left = 4'294'967'296ull;
};
// Copies a world folder (links skipped with a warning; special files too), its level files last.
Status<MapError> copy_world_folder(const std::filesystem::path& source, const std::filesystem::path& target,
                                   CopyBudget& budget, const Stopping& stopping);

// The folder a world is unpacked or copied into before its rename: ".qorn-incoming-<uuid>" right
// in saves.
std::filesystem::path incoming_world_folder(const std::filesystem::path& saves);
bool is_incoming_world_name(std::string_view name);
// Removes an incoming folder after a failure or a stop (the stop ends the removal too); what stays
// is logged and left for the sweep. True once nothing is left.
bool remove_incoming_world(const std::filesystem::path& saves, const std::filesystem::path& folder,
                           const Stopping& stopping);

// Whether a path inside a world's folder is one of its level files ("level.dat", "level.dat_old",
// any ASCII case, right in the folder): what makes the game list the folder.
bool is_world_level_file(std::string_view relative);
// Puts the level files held for the end of a world's writing in the order they go in: "level.dat"
// (any ASCII case) after the others, so a folder of saves that holds it, which the game lists as a
// world, holds its "level.dat_old" too.
template <typename Held, typename NameOf>
void level_dat_last(std::vector<Held>& held, const NameOf& name_of) {
  std::stable_partition(held.begin(), held.end(), [&](const Held& h) { return !is_level_dat(name_of(h)); });
}
// Takes the level files away from a folder of saves that is no world any more (opened without
// following a link, so only a real folder of saves loses them).
void no_longer_a_world(const std::filesystem::path& folder);

// Makes a new incoming folder in `saves` (noted in `own` first), has `fill` write the world into
// it (its level files last), and renames it to the first free `name`, "name (2)", …; a failure,
// a stop or a throw removes it (what a stop leaves keeps its note). The name taken, or the error.
Result<std::string, MapError> place_incoming_world(const std::filesystem::path& saves, const std::string& name,
                                                   const std::function<Status<MapError>(const std::filesystem::path&)>& fill,
                                                   const Stopping& stopping, fs::OwnWork* own,
                                                   const BeforeNaming& before_naming = {});

// Whether `saves` holds an incoming folder of the form this code makes (a real folder, right in
// saves): a world placed there that has not got its name.
bool holds_incoming_world(const std::filesystem::path& saves);

// The kind of the launcher's own work an incoming world is (fs/own_work.h): a folder of the form
// `is_incoming_world_name` right in one of the saves folders `saves` names (the saves folders of
// the instances of the current game folder, each reached as the world list reaches it).
fs::OwnKind incoming_world_kind(std::function<std::vector<std::filesystem::path>()> saves);
// The incoming folders that an earlier run of this launcher recorded and was cut off in (the
// claims of `kind`), for the start to remove at once: each renamed aside inside its saves folder
// (or left in place when it cannot be) with its level files gone, and its record dropped.
std::vector<fs::SetAsideTree> own_incoming_world_leftovers(fs::OwnWork& own, const fs::OwnKind& kind);
// The incoming folders an earlier run left in saves (cut off by a kill or a quit, or not removable
// whole), for the start to remove: only the names this code makes, right in saves (saves itself
// reached as the world list reaches it, a link inside never followed), and only those that are
// an earlier run's leftovers at `now` (`fs::is_old_leftover`): a placement of this run, or of a
// second launcher into the same saves (one shared through a link among them), is never that old.
// Each loses its level files first.
std::vector<fs::SetAsideTree> incoming_world_leftovers(const std::filesystem::path& saves,
                                                       std::filesystem::file_time_type now);

// Renames a finished ".qorn-incoming-" folder to the first free "name", "name (2)", … of
// `saves`, never replacing what appeared there meanwhile. The name taken, or the error.
Result<std::string, std::error_code> rename_to_free_world_folder(const std::filesystem::path& incoming,
                                                                 const std::filesystem::path& saves,
                                                                 const std::string& name);

}  // namespace launcher_core::content::archives
