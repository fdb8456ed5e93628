/*
 * Plans a batch of content installs against one loaded transaction and commits it once, and
 * manages the staging folders that downloads land in. `install_content_files` rolls back an
 * unfinished change, loads the state, then checks each item against what is on disk and records
 * placements, records and active items in that transaction. An error on one item returns before
 * the commit, so the whole batch is dropped. Staged files are found again through
 * `staged_file_path`, so whoever downloads must use the same path.
 */
#include "core/content/install.h"

#include <system_error>

#include "base/log.h"
#include "base/uuid.h"
#include "core/fs/remove_tree.h"
#include "core/content/side_files.h"
#include "core/content/store.h"
#include "core/fs/atomic.h"
#include "core/fs/set_aside.h"
#include "core/fs/sha1.h"
#include "core/paths.h"
#include "core/text/rules.h"

namespace launcher_core::content {

namespace {

constexpr std::string_view kInstallLog = "launcher_core::content";

}  // namespace

// Only the path is composed here; the folder is not created, so the destructor may meet one that
// never came to exist.
StagingFolder::StagingFolder(const std::filesystem::path& store_root, std::function<bool()> stopping)
    : path_(store_root / ".staging" / uuid::new_simple()), stopping_(std::move(stopping)) {}

StagingFolder::~StagingFolder() { remove_staging_folder(path_, stopping_); }

void remove_staging_folder(const std::filesystem::path& folder, const std::function<bool()>& stopping) {
  // A staging folder is `<store root>/.staging/<name>`: its removal stays in the store root.
  const std::filesystem::path store_root = folder.parent_path().parent_path();
  // A failure is only logged, because the destructors that call this have no result to return.
  if (const auto rm = fs::remove_tree(folder, {.within = store_root, .stopping = stopping}); rm.error)
    log::warn(kInstallLog, "清理下载临时文件夹失败", {{"error", rm.error.message()}, {"dir", folder.string()}});
}

namespace {
constexpr fs::RemovalLines kStoreLeftoverLines{kInstallLog, "已清理上次留下的临时文件", "清理临时文件失败"};
}  // namespace

std::vector<fs::SetAsideTree> set_aside_store_leftovers(const std::filesystem::path& store_root) {
  if (!fs::is_real_folder(store_root)) return {};
  fs::atomic::sweep_stale_temp_files(store_root);
  // Before any job of this run copies into the store: the cut-off copies are an earlier run's.
  store::sweep_store_part_files(store::ContentStore{store_root});
  auto trees = fs::set_aside_in(store_root, [](std::string_view) { return kStoreLeftoverLines; });
  if (auto staging = fs::set_aside(store_root / ".staging", kStoreLeftoverLines)) trees.push_back(std::move(*staging));
  return trees;
}

Result<std::filesystem::path, ContentError> staged_file_path(const std::filesystem::path& staging,
                                                             const PreparedInstall& install) {
  // Checked before the join so that a name with a folder in it, such as "a/b.jar", is refused and
  // not placed in a subfolder.
  if (auto name = paths::push_safe_segment(install.file_name); !name) {
    return err(ContentError::unsafe_path(name.error()));
  }
  auto joined = paths::join_relative_safe(content_dir_for_kind(staging, install.kind), install.file_name);
  if (!joined) return err(ContentError::unsafe_path(joined.error()));
  return std::move(joined).value();
}

Result<size_t, ContentError> install_content_files(const ContentPaths& paths, const std::vector<PreparedInstall>& batch,
                                                   const std::filesystem::path& staging,
                                                   const InstallOptions& options) {
  const Clock& clock = options.clock != nullptr ? *options.clock : system_clock();
  // Must come before the load: a rollback can change the very state that is read next.
  if (auto recovered = recover_before_change(paths, clock); !recovered) return err(recovered.error());
  ContentTxn txn = load_content_state(paths);
  std::vector<Change> changes;
  for (const auto& install : batch) {
    if (auto name = paths::push_safe_segment(install.file_name); !name) {
      return err(ContentError::unsafe_path(name.error()));
    }
    const std::string key = item_key(install.kind, install.file_name);
    // When a batch names the same kind and file twice, the first placement stands and the later
    // item is passed over, even if its hash differs.
    if (txn.journal.places_path(key)) continue;
    std::optional<FileRef> removed;
    if (auto found = locate_content_file(paths.root, install.kind, install.file_name)) {
      std::error_code ec;
      // A folder cannot be hashed or replaced as a file, so it fails the whole batch. If the test
      // itself fails, the item goes on to the hashing, which reports its own error.
      if (std::filesystem::is_directory(found->path, ec)) {
        return err(content_folder_in_the_way(install.file_name));
      }
      auto sha1 = fs::sha1_file(found->path);
      if (!sha1) return err(ContentError::io(found->path, sha1.error()));
      if (sha1->size() == install.sha1.size() && text::rules::iequals_ascii(*sha1, install.sha1)) {
        // Already there: a dependency the player now asks for is no longer only a dependency.
        auto planned = txn.records.find(key);
        if (!install.record.auto_dependency && planned != txn.records.end() && planned->second.auto_dependency) {
          planned->second.auto_dependency = false;
        }
        log::info(kInstallLog, "实例里已经有一模一样的文件，不重复装", {{"file", install.file_name}});
        continue;
      }
      // The file taken away becomes the `removed` half of the change; it stays empty when nothing
      // had that name.
      ORVI_TRY(taken, plan_take_content_file(txn, install.kind, install.file_name, found->disabled, *sha1));
      removed = std::move(taken);
    }
    // Presence decides, not content: even an empty address list means the file is expected in
    // `staging`.
    if (install.urls) {
      ORVI_TRY(source, staged_file_path(staging, install));
      txn.journal.place_file(key, install.sha1, source);
    } else {
      txn.journal.place_from_store(key, install.sha1);
    }
    txn.records[key] = install.record;
    set_item_active(txn.shader, txn.resource_packs, install.kind, install.file_name, true);
    changes.push_back(Change{install.kind, std::move(removed),
                             FileRef{install.file_name, install.sha1, false, true, install.record}});
  }
  if (changes.empty()) return size_t{0};
  const std::string summary = change_summary("安装", changes);
  // Summary, count and commit options are all taken before `changes` is moved into the history
  // entry. A batch of five with two identical files already there gives 3.
  const size_t placed = changes.size();
  const CommitOptions commit = with_what(with_timeline(options.commit), changes_what(ChangeKind::Install, changes));
  auto history = append_history_entry(paths.home_dir(), HistoryAction::Install, summary, std::move(changes), clock);
  if (auto committed = commit_content_change(paths, std::move(txn), history, summary, commit); !committed) {
    return err(committed.error());
  }
  return placed;
}

}  // namespace launcher_core::content
