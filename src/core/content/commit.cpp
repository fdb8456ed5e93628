#include "core/content/commit.h"

#include <system_error>

#include "base/log.h"
#include "core/content/timeline.h"
#include "core/fs/atomic.h"
#include "core/fs/read_file.h"

namespace launcher_core::content {

namespace {

constexpr std::string_view kCommitLog = "launcher_core::content";
constexpr size_t kPendingNoteLimit = 64 * 1024;

void remove_pending_note(const ContentPaths& paths) {
  std::error_code ec;
  std::filesystem::remove(timeline_pending_path(paths.home_dir()), ec);
  if (ec) log::warn(kCommitLog, "删除时间线待记标记失败", {{"error", ec.message()}});
}

}  // namespace

void settle_pending_timeline_node(const ContentPaths& paths, FileHashes& hashes, const Clock& clock) {
  const auto note = timeline_pending_path(paths.home_dir());
  auto summary = fs::read_regular_file(note, kPendingNoteLimit);
  if (!summary) {
    if (summary.error().kind != fs::ReadFileError::Kind::NotFound) remove_pending_note(paths);
    return;
  }
  if (journal_pending(paths.home_dir())) return;  // the recovery decides first
  log::info(kCommitLog, "补记上次没记上的时间线节点", {{"summary", *summary}});
  timeline::timeline_append_change(paths, hashes, std::move(summary).value(), clock);
  remove_pending_note(paths);
}

void finish_pending_timeline_node(const ContentPaths& paths) { remove_pending_note(paths); }

CommitOptions with_timeline(CommitOptions options) {
  options.timeline = true;
  return options;
}

Status<ContentError> commit_content_change(const ContentPaths& paths, ContentTxn txn,
                                           const std::optional<std::vector<HistoryEntry>>& history,
                                           std::string_view summary, const CommitOptions& options) {
  const Clock& clock = options.journal.clock ? *options.journal.clock : system_clock();
  FileHashes own_hashes;
  FileHashes& hashes = options.hashes ? *options.hashes : own_hashes;
  // A node an earlier change lost to a kill comes first, so its state does not read as changed
  // outside the launcher.
  settle_pending_timeline_node(paths, hashes, clock);
  std::optional<snapshot::Snapshot> before;
  if (options.timeline) before = timeline::timeline_capture_before(paths, hashes, clock);
  if (txn.records != txn.original_records) {
    set_aside_if_damaged(content_records_path(paths.home_dir()), content_records_sound, clock);
    txn.journal.queue_write("Orvi/content.json", content_records_text(txn.records));
  }
  if (txn.shader != txn.original_shader) {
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
  const std::string note_text = options.timeline ? std::string(summary) : options.own_node.value_or("");
  const bool note = (options.timeline || options.own_node) && !txn.journal.empty();
  if (note) {
    if (auto written = fs::atomic::atomic_write(timeline_pending_path(paths.home_dir()), note_text); !written)
      log::warn(kCommitLog, "写时间线待记标记失败", {{"error", written.error().to_string()}});
  }
  if (auto done = run_journal(paths, std::move(txn.journal), summary, options.journal); !done) {
    if (note && !journal_pending(paths.home_dir())) remove_pending_note(paths);
    return done;
  }
  if (options.timeline) timeline::timeline_record_after_change(paths, hashes, before, std::string(summary), clock);
  if (note && options.timeline) remove_pending_note(paths);
  return ok_unit();
}

}  // namespace launcher_core::content
