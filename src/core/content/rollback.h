// Rolling back one entry of an instance's change history: the files the change added are taken
// back into the content store (whatever their bytes are now, so nothing is lost), the files it
// removed are put back from the store under their recorded names, their content records and their
// active state in the game (selected shader pack, listed resource pack) come back, and the entry is
// marked rolled back. The undo is itself one journalled change: all of it happens or none of it,
// and it leaves a timeline node.
// Everything that can be refused is refused before the first file moves. Blocking; the caller
// holds the instance's turn and has rolled back any unfinished earlier change.
#pragma once

#include <string>
#include <string_view>

#include "core/content/commit.h"

namespace launcher_core::content {

// The refusals' texts.
inline constexpr std::string_view kRollbackUnknownEntry = "找不到这条改动记录";
inline constexpr std::string_view kRollbackAlreadyDone = "这次改动已经撤销过了";
std::string rollback_missing_backup_text(std::string_view file_name);
std::string rollback_name_taken_text(std::string_view file_name);

// The summary of the change that undoes an entry: "撤销「<summary>」".
std::string rollback_summary(std::string_view entry_summary);

// Undoes the history entry `id` and marks it rolled back (no entry of its own is added). Refuses,
// changing nothing: an unknown id, an entry already rolled back, a removed file whose copy is
// neither in the store nor among the files being taken, a name now held by a different file, an
// unsafe stored name, an added file that cannot be read. A failure while the change runs is the
// journal's (`Reverted` / `NotReverted`).
Status<ContentError> rollback_history_entry(const ContentPaths& paths, std::string_view id,
                                            const CommitOptions& options = {});

}  // namespace launcher_core::content
