// Committing a content change: the side files whose planned state differs from the loaded one
// (`content.json`, the shader loader's properties, `options.txt`) and a given history list are
// queued as whole-file writes of the change, and the whole change runs through the journal, so the
// side files are never updated for a change that was rolled back. A change that asks for a
// timeline node captures the state before it and, once the journal completed, notes what changed
// outside the launcher since the newest node and then the state after it; the timeline never
// fails the change, and a change that failed adds no node. A note kept while the journal runs
// lets the next start write a node a kill cut off. Blocking.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/content/history.h"
#include "core/content/journal.h"
#include "core/content/listing.h"
#include "core/content/side_files.h"
#include "core/content/snapshot.h"

namespace launcher_core::content {

struct CommitOptions {
  JournalOptions journal;
  // Whether the change gets a timeline node (the operations that make one set it themselves).
  bool timeline = false;
  // The identity cache's file hashes, used and filled by the timeline's captures; null: a table of
  // the commit's own (every file is hashed).
  FileHashes* hashes = nullptr;
  // A node the caller records itself once the commit is done (a restore's): its summary is noted
  // before the journal, as a change with `timeline` notes its own, so a kill before that node
  // still leaves one; the caller ends the note with `finish_pending_timeline_node`.
  std::optional<std::string> own_node{};
};

// The note of a node a change still owes (Orvi/timeline-pending.txt): its summary, the state before
// it when the change had one captured (so the node written at the next start is the one a finished
// change writes: what changed outside the launcher before it, then the state after it), the job
// whose work it is (that job reads done once its node stands), and the version id the instance's
// record must name for the change to count as made (a version switch notes its node before its
// record). An older launcher's note is the summary as plain text.
struct PendingNode {
  std::string summary;
  std::optional<snapshot::Snapshot> before;
  std::optional<std::string> job;
  std::optional<std::string> version_id;
};
ORVI_JSON_RECORD(PendingNode, "PendingNode", ORVI_FIELD(summary, "summary"),
                 ORVI_FIELD(before, "before", json::kDefault | json::kNullAsDefault),
                 ORVI_FIELD(job, "job", json::kDefault | json::kNullAsDefault),
                 ORVI_FIELD(version_id, "versionId", json::kDefault | json::kNullAsDefault))

// Writes the note atomically; a failure is logged (the change goes on without it).
void write_pending_timeline_node(const std::filesystem::path& home_dir, const PendingNode& note);
// The note there now; none when there is none or it cannot be read.
std::optional<PendingNode> read_pending_timeline_node(const std::filesystem::path& home_dir);

// The node of a change a kill cut off between its journal's end and its node (its note is there
// and no journal is): as the finished change records it, unless the newest node already holds it
// (same summary and state); then as `finish_pending_timeline_node`. A note whose version id the
// instance's record does not name is a change never made: it goes with no node. Nothing without a
// note or while a journal is pending. Never fails (failures are logged). Blocking; the caller holds
// the turn and the instance's lock.
void settle_pending_timeline_node(const ContentPaths& paths, FileHashes& hashes, const Clock& clock = system_clock());

// The noted node is written (a commit's with `own_node`, a version switch's, a pack update's): the
// note's job (`job`, the one the caller wrote into it; none for a commit's) keeps a note of its own
// in the instance (`core/jobs/job_notes.h`), so it reads done at the next start unless its end is
// saved first, and then the note goes (a failure is logged).
void finish_pending_timeline_node(const ContentPaths& paths, const std::optional<std::string>& job);
// The noted change was not made after all: the note goes with no node.
void drop_pending_timeline_node(const ContentPaths& paths);

// The options with a timeline node asked for.
CommitOptions with_timeline(CommitOptions options);

// `kind` over the changed items, each named by the file it brings in, else the one it takes out.
ChangeWhat changes_what(ChangeKind kind, const std::vector<Change>& changes);
// The options with the change's `what` for the journal.
CommitOptions with_what(CommitOptions options, ChangeWhat what);

Status<ContentError> commit_content_change(const ContentPaths& paths, ContentTxn txn,
                                           const std::optional<std::vector<HistoryEntry>>& history,
                                           std::string_view summary, const CommitOptions& options = {});

}  // namespace launcher_core::content
