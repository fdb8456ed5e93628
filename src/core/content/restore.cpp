/*
 * Moves an instance's content from its present state to a recorded one by comparing two snapshots
 * and turning the differences into one transaction. The entry points that start from a stored
 * state, a saved snapshot or a timeline node, follow one sequence: recover, look up the target,
 * capture the present state, then hand both to restore_snapshot. That step queues the file moves,
 * adds a history entry and commits. When it reports at least one change, they record the restore
 * in the timeline and then end the pending note.
 */
#include "core/content/restore.h"

#include <limits>

#include "base/log.h"
#include "core/content/timeline.h"
#include "core/paths.h"

namespace launcher_core::content::snapshot {
namespace {

constexpr std::string_view kRestoreLog = "launcher_core::content::snapshot";

// An empty target list counts as nothing to restore, so the present list stays as it is. Order
// matters too: {a, b} against {b, a} is a difference.
bool restore_packs_differ(const std::vector<std::string>& target, const std::vector<std::string>& current) {
  return !target.empty() && target != current;
}

// Paths are built out of snapshot names by plain joining, so each name has to pass as a single
// path segment before it reaches the journal.
Status<ContentError> restore_check_name(const SnapFile& f) {
  if (auto seg = paths::push_safe_segment(f.file_name); !seg) return err(ContentError::unsafe_path(seg.error()));
  return ok_unit();
}

}  // namespace

Result<uint32_t, ContentError> restore_snapshot(const ContentPaths& paths, const Snapshot& target,
                                                const Snapshot& current, std::string_view summary,
                                                const RestoreOptions& options) {
  const Clock& clock = options.clock ? *options.clock : system_clock();
  // In each diff `first` is the target's side and `second` the present one: without `first` the
  // file has to go, without `second` it has to come back, and with both it is replaced or renamed.
  const auto diffs = diff_snap_files(target.files, current.files);
  const bool shader_differ = target.shader != current.shader;
  const bool settings_differ = restore_packs_differ(target.resource_packs, current.resource_packs) || shader_differ;
  if (diffs.empty() && !settings_differ) return uint32_t{0};

  // Checked before anything is queued, so one missing backup refuses the whole restore.
  const auto missing = missing_store_objects(paths, target.files, current.files);
  if (!missing.empty()) {
    std::string names;
    std::string listed;  // as the interface's other languages separate names
    for (const auto& n : missing) {
      names += (names.empty() ? "" : "、") + n;
      listed += (listed.empty() ? "" : ", ") + n;
    }
    return err(ContentError::refusal(
        "仓库里找不到 " + names + " 的备份（可能是在文件夹里手动删掉的），没法一键回去。可以在「改动历史」里逐条撤销",
        "restore_missing", {{"names", listed}}));
  }

  std::vector<Change> changes;
  // History describes the step from present to target, so the present side is `removed` and the
  // target side `added`; a renamed file carries both.
  for (const auto& d : diffs) {
    Change c{d.kind, std::nullopt, std::nullopt};
    if (d.second) c.removed = snap_file_ref(current, *d.second);
    if (d.first) c.added = snap_file_ref(target, *d.first);
    changes.push_back(std::move(c));
  }

  ContentTxn change = load_content_state(paths);
  bool kind_shader = false, kind_packs = false;
  for (const auto& d : diffs) {
    kind_shader |= d.kind == ContentKind::Shader;
    kind_packs |= d.kind == ContentKind::ResourcePack;
    // Takes are queued in a pass of their own, which frees a name shared by the old and the new
    // file before the new one is placed. Equal hashes are skipped here because the second pass
    // renames that file.
    if (d.second && (!d.first || d.first->sha1 != d.second->sha1)) {
      if (auto st_ = restore_check_name(*d.second); !st_) return err(std::move(st_).error());
      change.journal.take(snap_file_path(*d.second), d.second->sha1);
    }
  }
  for (const auto& d : diffs) {
    if (!d.first) continue;
    if (auto st_ = restore_check_name(*d.first); !st_) return err(std::move(st_).error());
    const std::string to = snap_file_path(*d.first);
    if (d.second && d.second->sha1 == d.first->sha1) {
      // With equal bytes the source is the target's name in the opposite state: an enabled a.jar
      // comes from a.jar.disabled, a disabled one from a.jar.
      std::string from = std::string(kind_folder(d.kind)) + "/" + d.first->file_name;
      if (!d.first->disabled) from += kDisabledSuffix;
      change.journal.rename(std::move(from), to);
    } else {
      change.journal.place_from_store(to, d.first->sha1);
    }
  }
  change.records = target.records;
  // A changed shader file also sets the selection, even if both snapshots name the same one.
  if (kind_shader || shader_differ) change.shader = target.shader;
  if ((kind_packs || target.resource_packs != current.resource_packs) && !target.resource_packs.empty())
    change.resource_packs = target.resource_packs;

  // Settings alone give no diffs but still count as 1, since 0 tells callers that nothing was
  // written. Three file diffs plus another shader count as 3.
  const size_t n = diffs.empty() ? 1 : diffs.size();
  const std::string history_summary = std::string(summary) + "（" + std::to_string(n) + " 项改动）";
  auto history = append_history_entry(paths.home_dir(), HistoryAction::Restore, history_summary, std::move(changes), clock);
  CommitOptions commit = options.commit;
  if (!commit.journal.clock) commit.journal.clock = &clock;
  commit.timeline = false;  // the restore records its own nodes; until then its note stands for them
  commit.own_node = std::string(summary);
  commit.journal.what = ChangeWhat{ChangeKind::Restore, {}, static_cast<uint32_t>(n)};
  if (auto st_ = commit_content_change(paths, std::move(change), history, history_summary, commit); !st_) return err(std::move(st_).error());
  log::info(kRestoreLog, "已回到快照的状态",
            {{"count", std::to_string(n)}, {"verified", target.verified ? "true" : "false"}});
  return static_cast<uint32_t>(std::min<size_t>(n, std::numeric_limits<uint32_t>::max()));
}

Result<uint32_t, ContentError> restore_saved_snapshot(const ContentPaths& paths, FileHashes& hashes,
                                                      const RestoreOptions& options) {
  const Clock& clock = options.clock ? *options.clock : system_clock();
  // Recovery precedes both reads, so that the diff is not made against files an unfinished change
  // has yet to settle.
  if (auto st_ = recover_before_change(paths, clock); !st_) return err(std::move(st_).error());
  auto target = read_snapshot(paths.home_dir());
  if (!target) return err(ContentError::refusal("这个实例还没有记下可以回去的状态", "no_snapshot"));
  ORVI_TRY(current, capture_snapshot(paths, hashes, false, clock));
  const std::string summary = target->verified ? "回到上次能玩的状态" : "回到改动前";
  ORVI_TRY(n, restore_snapshot(paths, *target, current, summary, options));
  if (n > 0) {
    timeline::timeline_record_restore(paths.home_dir(), current, *target, summary, std::nullopt, clock);
    finish_pending_timeline_node(paths, std::nullopt);  // a commit's note names no job
  }
  return n;
}

}  // namespace launcher_core::content::snapshot

namespace launcher_core::content::timeline {

std::string restored_node_summary(std::string_view node_summary) {
  constexpr std::string_view kPrefix = "恢复到「";
  constexpr std::string_view kSuffix = "」";
  std::string_view inner = node_summary;
  // The prefix takes 12 bytes in UTF-8 and the suffix 3, hence 15, which keeps the subtraction
  // below from wrapping. "恢复到「A」" has 16 bytes, so `inner` is "A" and the result equals the input.
  if (node_summary.starts_with(kPrefix) && node_summary.size() >= 15 && node_summary.ends_with(kSuffix)) {
    inner = node_summary.substr(kPrefix.size(), node_summary.size() - kPrefix.size() - kSuffix.size());
  }
  return std::string(kPrefix) + std::string(inner) + std::string(kSuffix);
}

Result<uint32_t, ContentError> restore_timeline_node(const ContentPaths& paths, FileHashes& hashes,
                                                     std::string_view node_id,
                                                     const snapshot::RestoreOptions& options) {
  const Clock& clock = options.clock ? *options.clock : system_clock();
  if (auto st_ = recover_before_change(paths, clock); !st_) return err(std::move(st_).error());
  std::optional<TimelineNode> node;
  const auto nodes = read_timeline(paths.home_dir());
  for (const auto& n : nodes) {
    if (n.id == node_id) {
      node = n;
      break;
    }
  }
  // The legacy id falls back to the snapshot file just while the timeline is empty; beside other
  // nodes an unmatched legacy id is refused below.
  if (!node && nodes.empty() && node_id == kLegacyNodeId) {
    if (auto legacy = snapshot::read_snapshot(paths.home_dir()))
      node = timeline_legacy_node(std::move(*legacy), read_instance_game_version(paths.home_dir()));
  }
  if (!node) return err(ContentError::refusal("找不到对应的时间线快照节点，可能已被清理", "no_node"));
  ORVI_TRY(before, snapshot::capture_snapshot(paths, hashes, false, clock));
  if (same_content_state(node->snapshot, before)) return uint32_t{0};
  const std::string summary = restored_node_summary(node->summary);
  ORVI_TRY(n, snapshot::restore_snapshot(paths, node->snapshot, before, summary, options));
  if (n > 0) {
    // `before` was captured ahead of the commit, so it still describes the state being left.
    timeline_record_restore(paths.home_dir(), before, node->snapshot, summary, node->id, clock);
    finish_pending_timeline_node(paths, std::nullopt);  // a commit's note names no job
  }
  return n;
}

}  // namespace launcher_core::content::timeline
