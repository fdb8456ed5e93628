// Worlds into an instance's saves folder: a world archive is searched for its level.dat, only
// that world's entries are unpacked (safe paths, links skipped, at most 200,000 entries and
// 4 GiB) into a hidden ".qorn-incoming-<uuid>" folder that one rename gives a free name, so the
// game never lists a half-written world; a failed unpacking, or one that throws, removes that folder. Dropped world
// folders are copied the same way, links inside them skipped. A quit stops the unpacking, the copy
// and the removal between entries; what it leaves (and what a kill leaves) is taken by the start's
// sweep of saves (`incoming_world_leftovers`, once an hour old). Blocking: callers run it on the blocking pool.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "base/result.h"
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

// Unpacks the world of the archive into a new folder of `saves`; the folder's name, or the error.
// `fallback` names a world whose level.dat lies at the archive's root.
Result<std::string, MapError> install_world_archive(const std::filesystem::path& archive,
                                                    const std::filesystem::path& saves, std::string_view fallback,
                                                    const Stopping& stopping,
                                                    const WorldLimits& limits = default_world_limits());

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
// Copies a world folder (links skipped with a warning; special files too).
Status<MapError> copy_world_folder(const std::filesystem::path& source, const std::filesystem::path& target,
                                   CopyBudget& budget, const Stopping& stopping);

// The folder a world is unpacked or copied into before its rename: ".qorn-incoming-<uuid>" right
// in saves.
std::filesystem::path incoming_world_folder(const std::filesystem::path& saves);
bool is_incoming_world_name(std::string_view name);
// Removes an incoming folder after a failure or a stop (the stop ends the removal too); what stays
// is logged and left for the sweep.
void remove_incoming_world(const std::filesystem::path& saves, const std::filesystem::path& folder,
                           const Stopping& stopping);
// The incoming folders an earlier run left in saves (cut off by a kill or a quit, or not removable
// whole), for the start to remove: only the names this code makes, right in saves (saves itself
// reached as the world list reaches it, a link inside never followed), and only those that are
// an earlier run's leftovers at `now` (`fs::is_old_leftover`): a placement of this run, or of a
// second launcher into the same saves (one shared through a link among them), is never that old.
std::vector<fs::SetAsideTree> incoming_world_leftovers(const std::filesystem::path& saves,
                                                       std::filesystem::file_time_type now);

// Renames a finished ".qorn-incoming-" folder to the first free "name", "name (2)", … of
// `saves`, never replacing what appeared there meanwhile. The name taken, or the error.
Result<std::string, std::error_code> rename_to_free_world_folder(const std::filesystem::path& incoming,
                                                                 const std::filesystem::path& saves,
                                                                 const std::string& name);

}  // namespace launcher_core::content::archives
