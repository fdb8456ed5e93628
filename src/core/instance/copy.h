// Copying instances and moving them to the recycle bin (`launcher_core::instance::copy`).
//
// A copy is built whole in a staging folder .qorn-tmp/copy-<uuid> of the game directory (of
// `instances` itself when that lies on another mount: fs/stage.h) and moved to instances/<new id>
// with one rename that never replaces an existing folder, so a failed or
// cancelled copy leaves nothing in instances/ and two copies can never take the same id. The walk
// lists plain files only: empty folders are not reproduced, a symbolic link is neither copied
// nor followed (the copy names the links it left out), and every file is opened without
// following links below the source folder.
// Blocking; callers run it on the blocking pool.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "base/result.h"
#include "core/fs/atomic.h"
#include "core/fs/set_aside.h"
#include "core/instance/config.h"
#include "core/local_text.h"

namespace launcher_core::fs {
class OwnWork;
}

namespace launcher_core::instance::copy {

struct CopyError {
  // Link: the folder to copy is itself a symbolic link (`path`); nothing is copied through it.
  // Stage: the launcher's stage folder (`path`) is a link, a mount point or no folder (`source`
  // says which); nothing is staged there.
  enum class Kind { Instance, UnsafePath, NotFound, Taken, Cancelled, Io, Trash, Link, Stage };
  Kind kind = Kind::Io;
  InstanceError instance;
  paths::SafePathError unsafe{};
  std::string text;             // Taken: the id; Trash: the platform's description
  std::filesystem::path path;   // Io
  std::error_code source;       // Io

  static CopyError from_instance(InstanceError e);
  static CopyError unsafe_path(paths::SafePathError e);
  static CopyError not_found();
  static CopyError taken(std::string id);
  static CopyError cancelled();
  static CopyError link(std::filesystem::path p);
  static CopyError io(std::filesystem::path p, std::error_code ec);
  static CopyError trash(std::string description);
  static CopyError stage(std::filesystem::path p, std::error_code ec);
  // A record not written into the copy's staging folder: Stage where a link stood on its way
  // there (fs/beneath.h), else the instance's write failure.
  static CopyError record_not_written(fs::atomic::JsonWriteError e);

  // The instance error's text, the path error's text, "找不到这个实例", "已经有一个叫「<id>」的实例
  // 了", "已取消", "文件操作失败：<path>", "移到回收站失败：<description>", "启动器的暂存文件夹被换成了链接或挂载点：<path>".
  std::string to_string() const;
  // The causes' texts, nearest first.
  std::vector<std::string> causes() const;
};

// One file to copy: its path below the source folder and its size from the listing.
struct CopiedFile {
  std::vector<std::string> segments;
  uint64_t size = 0;
};

struct CopyProgress {
  uint64_t bytes_done = 0;
  uint64_t bytes_total = 0;
  uint64_t files_done = 0;
  uint64_t files_total = 0;
  bool operator==(const CopyProgress&) const = default;
};
using ProgressSink = std::function<void(const CopyProgress&)>;
// Looked at before each file; true stops the copy with Cancelled.
using CancelCheck = std::function<bool()>;

std::filesystem::path join_components(const std::filesystem::path& base, const std::vector<std::string>& segments);

// What the walk found: the files to copy, and the symbolic links it met where a file or folder
// would have been copied (each by its path below the source folder, "/"-joined, in walk order),
// neither copied nor followed.
struct CopyListing {
  std::vector<CopiedFile> files;
  std::vector<std::string> links;
};

// The files to copy, with the skip rules applied (logs, caches, natives and launcher-own entries
// always, the launcher's ".qorn-" folders in saves among them; the worlds unless
// `include_worlds`; `extra_names` at the top level).
Result<CopyListing, CopyError> collect_copy_files(const std::filesystem::path& source, bool include_worlds,
                                                  const std::vector<std::string>& extra_names);

// What a finished copy left out that the player would look for: the links the walk met.
struct CopyDone {
  std::vector<std::string> links_left_out;
};

// The job's word on the links a copy left out, none when it left none: that the worlds are not
// in the copy because `saves` is a link, and the other links by their paths.
std::optional<ShownText> links_left_out_notice(const std::vector<std::string>& links);

// Finishes the staging folder just before it is renamed into place (the record goes in here, so
// the instance appears whole or not at all); a failure ends the copy with that error.
using BeforePublish = std::function<Status<CopyError>(const std::filesystem::path& staging)>;

// Copies `source` into instances/<new_id> through a staging folder .qorn-tmp/copy-<uuid>; no
// record is written unless `before_publish` writes one into the staging folder. A copy that
// fails removes its staging folder; `stopping` (the quit) ends that removal between entries, and
// the start's sweep of the copies' staging folders takes the rest. Where the rename into place must
// be a copy (fs/stage.h), that copy is noted in `own` before it begins.
Result<CopyDone, CopyError> copy_folder_to_new_instance(const std::filesystem::path& root, std::string_view new_id,
                                                        const std::filesystem::path& source, bool include_worlds,
                                                        const std::vector<std::string>& extra_names,
                                                        const CancelCheck& cancelled, const ProgressSink& progress,
                                                        const BeforePublish& before_publish = {},
                                                        const std::function<bool()>& stopping = {},
                                                        fs::OwnWork* own = nullptr);

// How the removal of a copy's staging folder left by an earlier run is logged.
inline constexpr fs::RemovalLines kUnfinishedCopyRemoval{"launcher_core::instance::copy", "清理了中断的实例复制",
                                                         "清理复制到一半的文件失败"};

// Whether `old_name` (a set-aside tree's) is a copy's staging folder.
bool is_copy_staging_name(std::string_view old_name);

// The staging folders (.qorn-tmp/copy-…, in the game directory and in `instances`) that copies
// killed half-way left,
// set aside at start before any copy can run (fs/set_aside.h; with those an earlier run set aside
// and did not finish), for the caller to remove in the background. Nothing when `.qorn-tmp` is a
// link: what lies behind it is not the launcher's. The stage in `instances` is looked for in
// `instances` as held by the caller (the start's one sweep of it); none when it holds none.
std::vector<fs::SetAsideTree> set_aside_unfinished_copies(const std::filesystem::path& root,
                                                          const fs::HeldFolder* instances);

struct CopyRequest {
  std::string source_id;
  std::string name;    // the copy's display name (stored trimmed)
  std::string new_id;  // from unique_instance_folder
  bool include_worlds = false;
  std::string job_id{};  // the job making the copy: noted in it (`core/jobs/job_notes.h`), published with it
  std::function<bool()> stopping{};  // the quit: `copy_folder_to_new_instance`'s
  fs::OwnWork* own = nullptr;         // the launcher's ledger: `copy_folder_to_new_instance`'s
};

// The copy as written (its new id and record) and what it left out.
struct CopiedInstance {
  Instance instance;
  std::vector<std::string> links_left_out;
};

// Copies an instance (a linked one from its game folder, without the other launcher's own
// entries and never with the notes of the source's jobs) and writes the copy's record: created
// now, never played, not pinned, no link. Gives the record as written and the new id.
Result<CopiedInstance, CopyError> copy_instance(const std::filesystem::path& root, const CopyRequest& request,
                                                const CancelCheck& cancelled, const ProgressSink& progress,
                                                const Clock& clock = system_clock());

// Moves instances/<id> (which must hold a readable record) to the recycle bin as one item.
Status<CopyError> move_instance_to_recycle_bin(const std::filesystem::path& root, std::string_view id);

}  // namespace launcher_core::instance::copy
