// Applying a batch of prepared updates to an instance: each old file (switched on or off) goes
// into the content store and its new file takes its place under the same state, as one journalled
// change with one "update" history entry and a timeline node, so the batch happens completely or
// not at all and is undone in one step. An updated item keeps what the player set: a switched-off
// mod stays off, the selected shader pack stays selected, an active resource pack keeps its place
// in the game's list, the record keeps its title, icon, dependency mark and dependency projects,
// and a version lock follows the item to its new file name (written after the commit). The batch's
// staging folder is removed whatever happens (a quit stops that removal). Blocking (run it on the blocking pool).
#pragma once

#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/clock.h"
#include "core/content/commit.h"
#include "core/content/side_files.h"
#include "core/content/update/records.h"

namespace launcher_core::content {

// What an update job hands over once every new file is on the computer: the file of the update at
// position i with addresses lies at staging/<i>/<file name>; one without addresses (claimed by
// hand) is in the content store under its SHA-1.
struct UpdateBatch {
  std::vector<PreparedUpdate> prepared;
  std::filesystem::path staging;
  // The SHA-1 of each old file when the update was asked for, by item key (`old_file_hashes`).
  std::map<std::string, std::string> old_sha1;
};

// The SHA-1 of each item's file as it stands now, by item key; an item without a file is left out.
// `stopping`, asked between files and while one is read, ends the reading at once with the rest
// left out: the caller that stops then asks it again and goes no further.
std::map<std::string, std::string> old_file_hashes(const std::filesystem::path& instance_dir,
                                                   const std::vector<UpdateInfo>& items,
                                                   const std::function<bool()>& stopping = {});

// An old file an update replaces, as it stands now.
struct FileToUpdate {
  LocatedFile file;
  std::string sha1;
};
// The item's file, unless the item is gone or (given `expected`) its file holds other bytes than
// when the update was asked for: the player removed, rolled back or changed it meanwhile, and the
// update leaves it out (none). UnsafePath, or Io when the file cannot be read or `stopping` (asked
// while it is read) answered true.
Result<std::optional<FileToUpdate>, ContentError> file_to_update(const std::filesystem::path& instance_dir,
                                                                 ContentKind kind, const std::string& file_name,
                                                                 const std::string* expected = nullptr,
                                                                 const std::function<bool()>& stopping = {});

// What an applied batch did not update: the titles of the items left out, in the batch's order.
struct AppliedUpdates {
  std::vector<std::string> left_out;
};

// staging/<position>/<file name>, the download target of a prepared update.
Result<std::filesystem::path, ContentError> staged_update_path(const std::filesystem::path& staging, size_t position,
                                                               const PreparedUpdate& update);

struct ApplyUpdateOptions {
  const Clock* clock = nullptr;  // system clock when null
  CommitOptions commit;          // the timeline node is always asked for
  // A batch update leaves the items locked by now alone (a switch of one item goes ahead).
  bool skip_locked = false;
  // The launcher quits. Before anything on disk changes (the state before the change is taken and
  // every old file hashed again) it ends the call at once, nothing changed, with an error: the
  // caller that stops asks it again. The replacement itself, once begun, always runs to its end;
  // the removal of the batch's staging folder then stops between entries (the start sweep of the
  // store takes the rest).
  std::function<bool()> stopping;
};

// Rolls back an unfinished earlier change, keeps the state before the change when none is kept
// yet, then replaces every update's old file in one change whose summary is "<verb> <label>" or
// "<verb> <label> 等 <n> 项" ("更新", "切换版本"). An item removed or changed since the update was
// asked for is left out (`file_to_update`) and the others are updated. A different file already
// standing under a new name fails the whole batch before anything changes.
Result<AppliedUpdates, ContentError> apply_content_updates(const ContentPaths& paths, UpdateBatch batch, std::string_view verb,
                                           const ApplyUpdateOptions& options = {});

}  // namespace launcher_core::content
