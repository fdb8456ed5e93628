// Applying a batch of prepared updates to an instance: each old file (switched on or off) goes
// into the content store and its new file takes its place under the same state, as one journalled
// change with one "update" history entry and a timeline node, so the batch happens completely or
// not at all and is undone in one step. An updated item keeps what the player set: a switched-off
// mod stays off, the selected shader pack stays selected, an active resource pack keeps its place
// in the game's list, the record keeps its title, icon, dependency mark and dependency projects,
// and a version lock follows the item to its new file name (written after the commit). The batch's
// staging folder is removed whatever happens. Blocking (run it on the blocking pool).
#pragma once

#include <filesystem>
#include <string_view>
#include <vector>

#include "base/clock.h"
#include "core/content/commit.h"
#include "core/content/update/records.h"

namespace launcher_core::content {

// What an update job hands over once every new file is on the computer: the file of the update at
// position i with addresses lies at staging/<i>/<file name>; one without addresses (claimed by
// hand) is in the content store under its SHA-1.
struct UpdateBatch {
  std::vector<PreparedUpdate> prepared;
  std::filesystem::path staging;
};

// staging/<position>/<file name>, the download target of a prepared update.
Result<std::filesystem::path, ContentError> staged_update_path(const std::filesystem::path& staging, size_t position,
                                                               const PreparedUpdate& update);

struct ApplyUpdateOptions {
  const Clock* clock = nullptr;  // system clock when null
  CommitOptions commit;          // the timeline node is always asked for
  // A batch update leaves the items locked by now alone (a switch of one item goes ahead).
  bool skip_locked = false;
};

// Rolls back an unfinished earlier change, keeps the state before the change when none is kept
// yet, then replaces every update's old file in one change whose summary is "<verb> <label>" or
// "<verb> <label> 等 <n> 项" ("更新", "切换版本"). A different file already standing under a new
// name fails the whole batch before anything changes.
Status<ContentError> apply_content_updates(const ContentPaths& paths, UpdateBatch batch, std::string_view verb,
                                           const ApplyUpdateOptions& options = {});

}  // namespace launcher_core::content
