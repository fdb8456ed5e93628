#include "core/content/update/apply.h"

#include <optional>
#include <set>
#include <string>

#include "base/log.h"
#include "core/content/history.h"
#include "core/content/identity.h"
#include "core/content/install.h"
#include "core/content/side_files.h"
#include "core/content/snapshot.h"
#include "core/fs/atomic.h"
#include "core/fs/sha1.h"
#include "core/paths.h"
#include "core/text/rules.h"

namespace launcher_core::content {

namespace {

constexpr std::string_view kApplyLog = "launcher_core::content";

// Removes the staging folder when the call ends, however it ends; a quit stops the removal.
struct ApplyStagingRelease {
  std::filesystem::path folder;
  const std::function<bool()>& stopping;
  ~ApplyStagingRelease() {
    if (!folder.empty()) remove_staging_folder(folder, stopping);
  }
};

// What a call a quit ended before anything changed gives.
ContentError apply_stopped(const std::filesystem::path& instance_dir) {
  return ContentError::io(instance_dir, fs::atomic::cancelled_error());
}

Record apply_updated_record(const PreparedUpdate& u, const std::optional<Record>& old, const IdentityCache& identities,
                      const std::string& old_sha1) {
  Record r;
  r.project_id = u.project_id;
  r.version_id = u.info.version_id;
  r.title = old ? old->title : u.info.title;
  r.version_number = u.info.version_number;
  if (old && old->icon_url) {
    r.icon_url = old->icon_url;
  } else if (auto known = identities.by_hash.find(old_sha1); known != identities.by_hash.end()) {
    r.icon_url = known->second.icon_url;
  }
  r.source = u.source;
  r.auto_dependency = old ? old->auto_dependency : false;
  if (old) r.dep_projects = old->dep_projects;
  return r;
}

// The planned game settings follow the item to its new name: the selected shader pack, and the
// first resource-pack entry of the old name, replaced where it stands.
void apply_carry_settings(ContentTxn& txn, ContentKind kind, const std::string& old_name, const std::string& new_name) {
  if (kind == ContentKind::ResourcePack) {
    const std::string old_entry = "file/" + old_name;
    for (auto& entry : txn.resource_packs) {
      if (entry == old_entry) {
        entry = "file/" + new_name;
        break;
      }
    }
  } else if (kind == ContentKind::Shader && txn.shader && *txn.shader == old_name) {
    txn.shader = new_name;
  }
}

}  // namespace

Result<std::filesystem::path, ContentError> staged_update_path(const std::filesystem::path& staging, size_t position,
                                                               const PreparedUpdate& update) {
  if (auto name = paths::push_safe_segment(update.file_name); !name) return err(ContentError::unsafe_path(name.error()));
  auto joined = paths::push_numeric_segment(staging, position, update.file_name);
  if (!joined) return err(ContentError::unsafe_path(joined.error()));
  return std::move(joined).value();
}

std::map<std::string, std::string> old_file_hashes(const std::filesystem::path& instance_dir,
                                                   const std::vector<UpdateInfo>& items,
                                                   const std::function<bool()>& stopping) {
  std::map<std::string, std::string> out;
  for (const auto& item : items) {
    if (stopping && stopping()) break;
    auto found = locate_content_file(instance_dir, item.kind, item.file_name);
    if (!found) continue;
    if (auto sha1 = fs::sha1_file(found->path, stopping)) out[item_key(item.kind, item.file_name)] = std::move(sha1).value();
  }
  return out;
}

Result<std::optional<FileToUpdate>, ContentError> file_to_update(const std::filesystem::path& instance_dir,
                                                                 ContentKind kind, const std::string& file_name,
                                                                 const std::string* expected,
                                                                 const std::function<bool()>& stopping) {
  auto found = locate_content_file(instance_dir, kind, file_name);
  if (!found) {
    if (found.error().kind == ContentError::Kind::NotFound) return std::optional<FileToUpdate>{};
    return err(std::move(found).error());
  }
  auto sha1 = fs::sha1_file(found->path, stopping);
  if (!sha1) return err(ContentError::io(found->path, sha1.error()));
  if (expected && !text::rules::iequals_ascii(*expected, *sha1)) return std::optional<FileToUpdate>{};
  return std::optional<FileToUpdate>(FileToUpdate{std::move(found).value(), std::move(sha1).value()});
}

Result<AppliedUpdates, ContentError> apply_content_updates(const ContentPaths& paths, UpdateBatch batch,
                                                           std::string_view verb, const ApplyUpdateOptions& options) {
  const ApplyStagingRelease release{batch.staging, options.stopping};
  const Clock& clock = options.clock != nullptr ? *options.clock : system_clock();
  if (auto recovered = recover_before_change(paths, clock); !recovered) return err(recovered.error());
  FileHashes own_hashes;
  CommitOptions commit = with_timeline(options.commit);
  if (commit.hashes == nullptr) commit.hashes = &own_hashes;
  // Everything up to the commit only reads, and a quit ends it: the state before the change (kept
  // when none is), then the hash of every file as it stands, which the commit's own capture of the
  // state before reads back (`hashes`), then each old file again.
  const std::function<bool()>& stopping = options.stopping;
  const auto stopped = [&] { return stopping && stopping(); };
  snapshot::snapshot_before_change(paths, *commit.hashes, clock, stopping);
  if (stopped()) return err(apply_stopped(paths.root));
  if (auto now = snapshot::capture_snapshot(paths, *commit.hashes, false, clock, stopping); !now && stopped())
    return err(apply_stopped(paths.root));

  ContentTxn txn = load_content_state(paths);
  const IdentityCache identities = load_identity_cache(paths.store);
  std::set<std::string> locks = read_content_locks(paths.home_dir());
  bool locks_moved = false;
  std::vector<Change> changes;
  AppliedUpdates applied;
  for (size_t i = 0; i < batch.prepared.size(); ++i) {
    const PreparedUpdate& u = batch.prepared[i];
    const ContentKind kind = u.info.kind;
    const std::string& old_name = u.info.file_name;
    const std::string& new_name = u.file_name;
    const std::string folder(kind_folder(kind));
    if (options.skip_locked && locks.contains(item_key(kind, old_name))) {
      log::info(kApplyLog, "锁定了版本，这次不更新", {{"file", old_name}});
      continue;
    }

    const auto asked = batch.old_sha1.find(item_key(kind, old_name));
    auto to_update = file_to_update(paths.root, kind, old_name, asked != batch.old_sha1.end() ? &asked->second : nullptr,
                                    stopping);
    if (!to_update) return err(stopped() ? apply_stopped(paths.root) : std::move(to_update).error());
    if (!to_update.value()) {
      log::info(kApplyLog, "这一项在下载时被移除或改动了，这次不更新", {{"file", old_name}});
      applied.left_out.push_back(u.info.title.empty() ? old_name : u.info.title);
      continue;
    }
    const LocatedFile& found = to_update.value()->file;
    const std::string* old_sha1 = &to_update.value()->sha1;
    const bool active = is_item_active(txn.shader, txn.resource_packs, kind, old_name, found.disabled);
    apply_carry_settings(txn, kind, old_name, new_name);
    if (auto safe = paths::push_safe_segment(old_name); !safe) return err(ContentError::unsafe_path(safe.error()));
    const std::string suffix = found.disabled ? std::string(kDisabledSuffix) : std::string();
    txn.journal.take(folder + "/" + old_name + suffix, *old_sha1);

    const std::string old_key = item_key(kind, old_name);
    const std::string new_key = item_key(kind, new_name);
    if (old_key != new_key && locks.erase(old_key) > 0) {
      locks.insert(new_key);
      locks_moved = true;
    }
    std::optional<Record> old_record;
    if (auto it = txn.records.find(old_key); it != txn.records.end()) {
      old_record = std::move(it->second);
      txn.records.erase(it);
    }
    FileRef removed{old_name, *old_sha1, found.disabled, active, old_record};

    if (auto safe = paths::push_safe_segment(new_name); !safe) return err(ContentError::unsafe_path(safe.error()));
    const std::string new_path = folder + "/" + new_name + suffix;
    const Record record = apply_updated_record(u, old_record, identities, *old_sha1);
    if (!exists_in_transaction(paths.root, txn.journal, new_path)) {
      if (u.urls) {
        ORVI_TRY(source, staged_update_path(batch.staging, i, u));
        txn.journal.place_file(new_path, u.sha1, source);
      } else {
        txn.journal.place_from_store(new_path, u.sha1);
      }
      txn.records[new_key] = record;
      changes.push_back(Change{kind, std::move(removed), FileRef{new_name, u.sha1, found.disabled, active, record}});
      continue;
    }
    if (!txn.journal.places_path(new_path)) {
      // A file of that name is already there: only the very file wanted may stay.
      auto existing = paths::join_relative_safe(paths.root, new_path);
      if (!existing) return err(ContentError::unsafe_path(existing.error()));
      auto there = fs::sha1_file(*existing, stopping);
      if (!there && stopped()) return err(apply_stopped(paths.root));
      if (!there || !text::rules::iequals_ascii(*there, u.sha1)) {
        return err(ContentError::refusal("实例里已经有一个叫「" + new_name + "」的文件，先删掉它再更新", "file_taken",
                                         {{"name", new_name}}));
      }
      // The file in place is the item now: it keeps its record, and so its lock means something.
      txn.records[new_key] = record;
    }
    changes.push_back(Change{kind, std::move(removed), std::nullopt});
  }
  if (changes.empty()) return applied;

  const std::string summary = change_summary(verb, changes);
  commit.journal.what = changes_what(ChangeKind::Update, changes);
  auto history = append_history_entry(paths.home_dir(), HistoryAction::Update, summary, std::move(changes), clock);
  if (auto committed = commit_content_change(paths, std::move(txn), history, summary, commit); !committed) {
    return err(committed.error());
  }
  if (locks_moved) {
    if (auto written = write_content_locks(paths.home_dir(), locks, clock); !written) {
      log::warn(kApplyLog, "迁移版本锁定记录失败", {{"error", written.error().to_string()}});
    }
  }
  log::info(kApplyLog, "更新好了", {{"summary", summary}});
  return applied;
}

}  // namespace launcher_core::content
