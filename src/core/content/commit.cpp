/*
 * Carries out a planned content change and makes sure its timeline node survives a kill.
 * commit_content_change settles any earlier note, captures the state before, queues the files
 * whose content differs, writes a pending note, runs the journal, records the node and then
 * removes the note. A note still on disk therefore marks a node that may be missing, and
 * settle_pending_timeline_node decides whether to record it or drop it. Callers that make their
 * own node set own_node and clear the note themselves through finish or drop.
 */
#include "core/content/commit.h"

#include <system_error>

#include "base/log.h"
#include "core/content/timeline.h"
#include "core/fs/atomic.h"
#include "core/fs/read_file.h"
#include "core/jobs/job_notes.h"
#include "core/json/json.h"

namespace launcher_core::content {

namespace {

constexpr std::string_view kCommitLog = "launcher_core::content";
// A summary, a before-state (a few hundred bytes an item) and two names.
constexpr size_t kPendingNoteLimit = 16u << 20;

// The one field needed from instance.json; when it is absent or null there is no version id.
struct NotedRecordVersion {
  std::optional<std::string> version_id;
};
ORVI_JSON_RECORD(NotedRecordVersion, "NotedRecordVersion",
                 ORVI_FIELD(version_id, "versionId", json::kDefault | json::kNullAsDefault))

void remove_pending_note(const ContentPaths& paths) {
  // A note that is already gone sets no error, so removing twice is harmless. A real failure is
  // only logged, and the next settle meets the note again.
  std::error_code ec;
  std::filesystem::remove(timeline_pending_path(paths.home_dir()), ec);
  if (ec) log::warn(kCommitLog, "删除时间线待记标记失败", {{"error", ec.message()}});
}

bool record_names_version(const std::filesystem::path& home_dir, const std::string& version_id) {
  // An instance.json that cannot be read or parsed counts as not naming the version, which makes
  // the settling drop the note.
  auto bytes = fs::read_regular_file(home_dir / "Orvi" / "instance.json", kPendingNoteLimit);
  if (!bytes) return false;
  auto record = json::from_json_lenient<NotedRecordVersion>(*bytes);
  return record && record->version_id == version_id;
}

}  // namespace

// A failed write does not stop the change; it only means that a kill before the node is recorded
// would leave nothing to recover it from.
void write_pending_timeline_node(const std::filesystem::path& home_dir, const PendingNode& note) {
  if (auto written = fs::atomic::atomic_write(timeline_pending_path(home_dir), json::to_json(note)); !written)
    log::warn(kCommitLog, "写时间线待记标记失败", {{"error", written.error().to_string()}});
}

std::optional<PendingNode> read_pending_timeline_node(const std::filesystem::path& home_dir) {
  auto text = fs::read_regular_file(timeline_pending_path(home_dir), kPendingNoteLimit);
  if (!text) return std::nullopt;
  // Text that is not a readable JSON note is taken whole as the summary, with no state before, no
  // version and no job.
  if (text->starts_with("{")) {
    if (auto note = json::from_json<PendingNode>(*text)) return std::move(note).value();
  }
  return PendingNode{std::move(text).value(), std::nullopt, std::nullopt, std::nullopt};
}

void settle_pending_timeline_node(const ContentPaths& paths, FileHashes& hashes, const Clock& clock) {
  const auto path = timeline_pending_path(paths.home_dir());
  std::error_code ec;
  // Looks at the path itself without following a link, so even a dangling link is found and
  // handled.
  if (!std::filesystem::exists(std::filesystem::symlink_status(path, ec))) return;
  if (journal_pending(paths.home_dir())) return;  // the recovery decides first
  auto note = read_pending_timeline_node(paths.home_dir());
  // A note that cannot be read is removed, or each later change would stumble over it again.
  if (!note) return remove_pending_note(paths);
  // A note with a version id belongs to a change that ends by naming that version in
  // instance.json. If the version is not there, the change did not finish and gets no node.
  if (note->version_id && !record_names_version(paths.home_dir(), *note->version_id)) {
    log::info(kCommitLog, "上次没做完的改动没有记到实例里，不补记节点", {{"summary", note->summary}});
    return remove_pending_note(paths);
  }
  const auto nodes = timeline::read_timeline(paths.home_dir());
  auto now = timeline::timeline_capture_before(paths, hashes, clock);
  // A kill between recording the node and removing the note leaves both. The same summary and the
  // same content as the last node show that case, and a second node is avoided.
  const bool recorded = now && !nodes.empty() && nodes.back().summary == note->summary &&
                        timeline::same_content_state(*now, nodes.back().snapshot);
  if (!recorded) {
    log::info(kCommitLog, "补记上次没记上的时间线节点", {{"summary", note->summary}});
    timeline::timeline_record_after_change(paths, hashes, note->before, note->summary, clock);
  }
  finish_pending_timeline_node(paths, note->job);
}

void finish_pending_timeline_node(const ContentPaths& paths, const std::optional<std::string>& job) {
  // Whoever settles the note, its job is not lost: the start reads the job's own note.
  if (job) jobs::note_job(jobs::instance_job_notes(paths.home_dir()), *job);
  // Removed last: a kill before this line leaves the note to be settled again, with its job still
  // in it.
  remove_pending_note(paths);
}

void drop_pending_timeline_node(const ContentPaths& paths) { remove_pending_note(paths); }

CommitOptions with_timeline(CommitOptions options) {
  options.timeline = true;
  return options;
}

ChangeWhat changes_what(ChangeKind kind, const std::vector<Change>& changes) {
  std::vector<std::string> names;
  for (const auto& c : changes) {
    // A change with both sides is named by its added file. One with neither gives no label but
    // still counts, so two changes may give one name and a count of 2.
    if (c.added) names.push_back(item_label(*c.added));
    else if (c.removed) names.push_back(item_label(*c.removed));
  }
  ChangeWhat out = change_what(kind, names);
  out.count = static_cast<uint32_t>(changes.size());
  return out;
}

CommitOptions with_what(CommitOptions options, ChangeWhat what) {
  options.journal.what = std::move(what);
  return options;
}

Status<ContentError> commit_content_change(const ContentPaths& paths, ContentTxn txn,
                                           const std::optional<std::vector<HistoryEntry>>& history,
                                           std::string_view summary, const CommitOptions& options) {
  const Clock& clock = options.journal.clock ? *options.journal.clock : system_clock();
  FileHashes own_hashes;
  // Without a cache from the caller, a local one serves the settling, the capture and the
  // recording of this commit.
  FileHashes& hashes = options.hashes ? *options.hashes : own_hashes;
  // A node an earlier change lost to a kill comes first, so its state does not read as changed
  // outside the launcher.
  settle_pending_timeline_node(paths, hashes, clock);
  std::optional<snapshot::Snapshot> before;
  if (options.timeline) before = timeline::timeline_capture_before(paths, hashes, clock);
  // Each file is queued only when its part of txn differs from what was loaded, so an untouched
  // part causes no write.
  if (txn.records != txn.original_records) {
    set_aside_if_damaged(content_records_path(paths.home_dir()), content_records_sound, clock);
    txn.journal.queue_write("Orvi/content.json", content_records_text(txn.records));
  }
  if (txn.shader != txn.original_shader) {
    // The file is read again now, so the new text builds on its current content.
    ORVI_TRY(existing, read_optional_file(paths.root / "config" / "iris.properties"));
    txn.journal.queue_write("config/iris.properties", set_shader_pack_option(existing.value_or(""), txn.shader));
  }
  if (txn.resource_packs != txn.original_resource_packs) {
    ORVI_TRY(existing, read_optional_file(paths.root / "options.txt"));
    txn.journal.queue_write("options.txt", set_resource_packs_option(existing.value_or(""), txn.resource_packs));
  }
  if (history) {
    set_aside_if_damaged(history_path(paths.home_dir()), history_sound, clock);
    txn.journal.queue_write("Orvi/history.json", json::to_json_pretty(*history) + "\n");
  }
  // An empty journal changes no files and needs no note. With own_node alone the note outlives
  // this function.
  const bool note = (options.timeline || options.own_node) && !txn.journal.empty();
  if (note) {
    PendingNode noted{options.timeline ? std::string(summary) : options.own_node.value_or(""), before, std::nullopt,
                      std::nullopt};
    // Has to be on disk before the journal runs; written later, a kill in between would leave a
    // change without a trace of its node.
    write_pending_timeline_node(paths.home_dir(), noted);
  }
  if (auto done = run_journal(paths, std::move(txn.journal), summary, options.journal); !done) {
    // If the journal is still pending, recovery may yet complete the change, so the note stays for
    // the settling to judge.
    if (note && !journal_pending(paths.home_dir())) remove_pending_note(paths);
    return done;
  }
  if (options.timeline) timeline::timeline_record_after_change(paths, hashes, before, std::string(summary), clock);
  // Follows the recording, so a kill between the two leaves a note that settling recognises as
  // already recorded.
  if (note && options.timeline) remove_pending_note(paths);
  return ok_unit();
}

}  // namespace launcher_core::content
