// Committing a content change: the side files whose planned state differs from the loaded one
// (`content.json`, the shader loader's properties, `options.txt`) and a given history list are
// queued as whole-file writes of the change, and the whole change runs through the journal, so the
// side files are never updated for a change that was rolled back. Blocking.
#pragma once

#include <optional>
#include <string_view>
#include <vector>

#include "core/content/history.h"
#include "core/content/journal.h"
#include "core/content/side_files.h"

namespace launcher_core::content {

struct CommitOptions {
  JournalOptions journal;
};

Status<ContentError> commit_content_change(const ContentPaths& paths, ContentTxn txn,
                                           const std::optional<std::vector<HistoryEntry>>& history,
                                           std::string_view summary, const CommitOptions& options = {});

}  // namespace launcher_core::content
