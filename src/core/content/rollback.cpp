#include "core/content/rollback.h"

#include <sys/stat.h>

#include <set>

#include "core/content/store.h"
#include "core/fs/sha1.h"

namespace launcher_core::content {
namespace {

std::string rollback_lower_hex(std::string_view s) {
  std::string out(s);
  for (char& c : out)
    if (c >= 'A' && c <= 'F') c = static_cast<char>(c - 'A' + 'a');
  return out;
}

bool rollback_plain_file(const std::filesystem::path& p) {
  struct stat sb;
  return ::lstat(p.c_str(), &sb) == 0 && S_ISREG(sb.st_mode);
}

ContentError rollback_name_taken(const std::string& file_name) {
  return ContentError::refusal(rollback_name_taken_text(file_name), "rollback_taken", {{"name", file_name}});
}

// Every removed file must be somewhere to come back from: the store, or the files this very
// rollback takes away (they reach the store before anything is placed).
Status<ContentError> rollback_check_backups(const ContentPaths& paths, const HistoryEntry& entry) {
  std::set<std::string> added;
  for (const auto& c : entry.changes)
    if (c.added) added.insert(rollback_lower_hex(c.added->sha1));
  const store::ContentStore st{paths.store};
  for (const auto& c : entry.changes) {
    if (!c.removed) continue;
    if (store::has_object(st, c.removed->sha1) || added.count(rollback_lower_hex(c.removed->sha1))) continue;
    return err(ContentError::refusal(rollback_missing_backup_text(c.removed->file_name), "rollback_missing",
                                     {{"name", c.removed->file_name}}));
  }
  return ok_unit();
}

// The files the change added leave the instance, under whichever name they have now; one the
// player already deleted is simply gone.
Status<ContentError> rollback_plan_takes(const ContentPaths& paths, const HistoryEntry& entry, ContentTxn& txn) {
  for (auto it = entry.changes.rbegin(); it != entry.changes.rend(); ++it) {
    if (!it->added) continue;
    auto found = locate_content_file(paths.root, it->kind, it->added->file_name);
    if (!found || !rollback_plain_file(found->path)) continue;
    auto digest = fs::sha1_file(found->path);
    if (!digest) return err(ContentError::io(found->path, digest.error()));
    auto planned = plan_take_content_file(txn, it->kind, it->added->file_name, found->disabled, std::move(*digest));
    if (!planned) return err(std::move(planned).error());
  }
  return ok_unit();
}

// The files the change removed come back from the store, unless the identical file is already
// there; a different file under the name is never replaced.
Status<ContentError> rollback_plan_places(const ContentPaths& paths, const HistoryEntry& entry, ContentTxn& txn) {
  for (auto it = entry.changes.rbegin(); it != entry.changes.rend(); ++it) {
    if (!it->removed) continue;
    const FileRef& ref = *it->removed;
    if (auto safe = paths::push_safe_segment(ref.file_name); !safe) return err(ContentError::unsafe_path(safe.error()));
    const std::string target =
        item_key(it->kind, ref.file_name) + (ref.disabled ? std::string(kDisabledSuffix) : std::string());
    if (!exists_in_transaction(paths.root, txn.journal, target)) {
      txn.journal.place_from_store(target, ref.sha1);
    } else {
      if (txn.journal.places_path(target)) return err(rollback_name_taken(ref.file_name));
      auto on_disk = paths::join_relative_safe(paths.root, target);
      if (!on_disk) return err(ContentError::unsafe_path(on_disk.error()));
      auto digest = fs::sha1_file(*on_disk);
      if (!digest || !fs::same_digest(*digest, ref.sha1))
        return err(rollback_name_taken(ref.file_name));
    }
    if (ref.record) txn.records[item_key(it->kind, ref.file_name)] = *ref.record;
    if (ref.enabled) set_item_active(txn.shader, txn.resource_packs, it->kind, ref.file_name, true);
  }
  return ok_unit();
}

}  // namespace

std::string rollback_missing_backup_text(std::string_view file_name) {
  return "仓库里找不到 " + std::string(file_name) + " 的备份，无法撤销";
}

std::string rollback_name_taken_text(std::string_view file_name) {
  return "实例里已经有「" + std::string(file_name) + "」（可能是后来放进去的），先把它移走再撤销";
}

std::string rollback_summary(std::string_view entry_summary) {
  return "撤销「" + std::string(entry_summary) + "」";
}

Status<ContentError> rollback_history_entry(const ContentPaths& paths, std::string_view id,
                                            const CommitOptions& options) {
  auto history = read_history(paths.home_dir());
  const auto at = find_history_entry(history, id);
  if (!at) return err(ContentError::refusal(std::string(kRollbackUnknownEntry), "rollback_unknown"));
  HistoryEntry& entry = history[*at];
  if (entry.rolled_back) return err(ContentError::refusal(std::string(kRollbackAlreadyDone), "rollback_done"));
  if (auto s = rollback_check_backups(paths, entry); !s) return err(std::move(s).error());

  ContentTxn txn = load_content_state(paths);
  // Every take is queued before any place, so an update whose old and new file share a name
  // frees the name first.
  if (auto s = rollback_plan_takes(paths, entry, txn); !s) return err(std::move(s).error());
  if (auto s = rollback_plan_places(paths, entry, txn); !s) return err(std::move(s).error());

  const std::string summary = rollback_summary(entry.summary);
  entry.rolled_back = true;
  const CommitOptions commit = with_what(with_timeline(options), changes_what(ChangeKind::Undo, entry.changes));
  return commit_content_change(paths, std::move(txn), history, summary, commit);
}

}  // namespace launcher_core::content
