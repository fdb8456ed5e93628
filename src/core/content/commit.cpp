#include "core/content/commit.h"

#include "core/content/timeline.h"

namespace launcher_core::content {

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
  if (auto done = run_journal(paths, std::move(txn.journal), summary, options.journal); !done) return done;
  if (options.timeline) timeline::timeline_record_after_change(paths, hashes, before, std::string(summary), clock);
  return ok_unit();
}

}  // namespace launcher_core::content
