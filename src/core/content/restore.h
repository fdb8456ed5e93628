// Bringing an instance's content back to a snapshot's state as one journalled change: files that
// do not belong to the target go into the content store (nothing is deleted), files it needs come
// back out of it, switched-off states are renamed, and the content index, the active shader pack
// and the resource-pack list follow. The change is recorded in the history as a restore (so it can
// be undone there); all files change together or not at all. Blocking; the caller holds the
// instance's turn and its lock.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "core/content/commit.h"
#include "core/content/snapshot.h"

namespace launcher_core::content::snapshot {

struct RestoreOptions {
  const Clock* clock = nullptr;  // system clock when null
  CommitOptions commit;          // the journal's seams in tests
};

// The number of changes (0: nothing differed, nothing written). `current` is the state captured
// just before; `summary` names the restore in the history. A restore that changed files leaves the
// timeline's pending note with `summary`: the caller records the restore's nodes and then ends the
// note (`finish_pending_timeline_node`); a kill before that gives a node with it at the next start.
Result<uint32_t, ContentError> restore_snapshot(const ContentPaths& paths, const Snapshot& target,
                                                const Snapshot& current, std::string_view summary,
                                                const RestoreOptions& options = {});
// The one-click return to the instance's snapshot file ("回到上次能玩的状态" / "回到改动前"), recorded
// in the timeline when something changed.
Result<uint32_t, ContentError> restore_saved_snapshot(const ContentPaths& paths, FileHashes& hashes,
                                                      const RestoreOptions& options = {});

}  // namespace launcher_core::content::snapshot

namespace launcher_core::content::timeline {

// Returns the instance to the timeline node `node_id` (or the snapshot file's state for
// "legacy-snapshot" on an empty timeline), saving the current state as a protection node first.
Result<uint32_t, ContentError> restore_timeline_node(const ContentPaths& paths, FileHashes& hashes,
                                                     std::string_view node_id,
                                                     const snapshot::RestoreOptions& options = {});
// "恢复到「<summary>」", without nesting a summary that already has that form.
std::string restored_node_summary(std::string_view node_summary);

}  // namespace launcher_core::content::timeline
