/*
 * Plans all files of a request against one content transaction loaded at the start, and commits it
 * once at the end. Each file has its name checked, is hashed and compared with what is installed,
 * then gets its removals and its placement planned. Later files see earlier plans through the
 * transaction's journal. An error on any file returns before the commit, so none of the request is
 * committed.
 */
#include "core/drops/install_content.h"

#include "base/log.h"
#include "core/content/history.h"
#include "core/content/side_files.h"
#include "core/content/store.h"
#include "core/fs/sha1.h"
#include "core/paths.h"
#include "core/text/unicode.h"

namespace launcher_core::drops {

namespace {

namespace ct = content;

constexpr std::string_view kDropInstallLog = "launcher_app_lib::drops";

// The file found under `name` (then name + ".disabled") in the kind folder, when one is there.
std::optional<ct::LocatedFile> installed_named(const std::filesystem::path& root, ct::ContentKind kind,
                                               const std::string& name) {
  auto found = ct::locate_content_file(root, kind, name);
  if (!found) return std::nullopt;
  return std::move(found).value();
}

// Gives the item's key as the file lies on disk, so a disabled file's key ends in ".disabled"
// while the key of its enabled name does not.
std::string relative_of(ct::ContentKind kind, const std::string& name, bool disabled) {
  return ct::item_key(kind, name) + (disabled ? ".disabled" : "");
}

}  // namespace

Result<DroppedContentOutcome, ct::ContentError> install_dropped_content(const ct::ContentPaths& paths,
                                                                         const std::vector<DroppedContentFile>& files,
                                                                         const ct::CommitOptions& options,
                                                                         const Clock& clock) {
  ct::ContentTxn txn = ct::load_content_state(paths);
  const ct::store::ContentStore store{paths.store};
  std::vector<ct::Change> changes;
  DroppedContentOutcome outcome;
  for (const auto& file : files) {
    std::string name = file.path.filename().string();
    if (name.empty() || !text::is_valid_utf8(name)) return err(ct::ContentError::refusal("文件名里有认不出的字符", "odd_file_name"));
    // Cuts the nine characters of ".disabled", so "a.jar.disabled" is treated as "a.jar" and is
    // placed enabled.
    if (name.ends_with(".disabled")) name.resize(name.size() - 9);
    // Checked after the cut, because the cut can make a new name: "...disabled" has become ".."
    // here.
    if (auto safe = paths::push_safe_segment(name); !safe) return err(ct::ContentError::unsafe_path(safe.error()));
    const std::string key = ct::item_key(file.kind, name);
    // True when an earlier file of this request already claimed the name. The later one counts as
    // `same` without its bytes being compared.
    if (txn.journal.places_path(key)) {
      log::info(kDropInstallLog, "同一批里有两个同名的文件，只装第一个", {{"file", name}});
      ++outcome.same;
      continue;
    }
    auto sha1 = fs::sha1_file(file.path);
    if (!sha1) return err(ct::ContentError::io(file.path, sha1.error()));

    std::vector<ct::FileRef> removed;
    bool identical = false;
    if (auto found = installed_named(paths.root, file.kind, name)) {
      const std::string rel = relative_of(file.kind, name, found->disabled);
      // An earlier file's `replace` may have planned this very path for removal while it can still
      // be found on disk; it must not be taken a second time.
      if (!txn.journal.taken.contains(ct::journal_path_key(rel))) {
        std::error_code ec;
        if (std::filesystem::is_directory(found->path, ec))
          return err(ct::content_folder_in_the_way(name));
        auto installed = fs::sha1_file(found->path);
        if (!installed) return err(ct::ContentError::io(found->path, installed.error()));
        if (fs::same_digest(*installed, *sha1)) {
          identical = true;
        } else {
          ORVI_TRY(taken, ct::plan_take_content_file(txn, file.kind, name, found->disabled, *installed));
          removed.push_back(std::move(taken));
        }
      }
    }
    // Leaves before the `replace` step, so an identical file causes no removal at all.
    if (identical) {
      ++outcome.same;
      continue;
    }
    // A `replace` equal to the file's own name was dealt with above. An old file that is gone, is
    // a folder or is already taken is passed over without an error, since the new file does not
    // need its path.
    if (file.replace && *file.replace != name) {
      if (auto safe = paths::push_safe_segment(*file.replace); !safe)
        return err(ct::ContentError::unsafe_path(safe.error()));
      if (auto old = installed_named(paths.root, file.kind, *file.replace)) {
        std::error_code ec;
        const std::string rel = relative_of(file.kind, *file.replace, old->disabled);
        if (!std::filesystem::is_directory(old->path, ec) && !txn.journal.taken.contains(ct::journal_path_key(rel))) {
          auto old_sha1 = fs::sha1_file(old->path);
          if (!old_sha1) return err(ct::ContentError::io(old->path, old_sha1.error()));
          ORVI_TRY(taken, ct::plan_take_content_file(txn, file.kind, *file.replace, old->disabled, *old_sha1));
          removed.push_back(std::move(taken));
        }
      }
    }
    // The bytes enter the store under the digest taken above before the journal names that digest
    // as the source of the placement.
    if (auto put = ct::store::store_put_expecting(store, file.path, *sha1); !put)
      return err(ct::ContentError::io(file.path, put.error()));
    txn.journal.place_from_store(key, *sha1);
    ct::set_item_active(txn.shader, txn.resource_packs, file.kind, name, true);
    const ct::FileRef added{name, *sha1, false, true, std::nullopt};
    // The first removal is paired with the added file and any further one becomes a change of its
    // own. Dropping a different "b.jar" with `replace` "a.jar" gives b.jar to b.jar, then a.jar to
    // nothing.
    changes.push_back(ct::Change{file.kind, removed.empty() ? std::nullopt : std::optional(removed.front()), added});
    for (size_t i = 1; i < removed.size(); ++i) changes.push_back(ct::Change{file.kind, removed[i], std::nullopt});
    ++outcome.added;
  }
  // With nothing to change there is no history entry and no commit.
  if (changes.empty()) {
    log::info(kDropInstallLog, "拖进来的内容装好了", {{"added", "0"}, {"same", std::to_string(outcome.same)}});
    return outcome;
  }
  // The summary and the commit's description both read `changes`, so they must be made before the
  // list is moved into the history entry.
  const std::string summary = ct::change_summary("安装", changes);
  const ct::CommitOptions commit = ct::with_what(ct::with_timeline(options), ct::changes_what(ct::ChangeKind::Install, changes));
  auto history = ct::append_history_entry(paths.home_dir(), ct::HistoryAction::Install, summary, std::move(changes), clock);
  if (auto committed = ct::commit_content_change(paths, std::move(txn), history, summary, commit);
      !committed)
    return err(committed.error());
  log::info(kDropInstallLog, "拖进来的内容装好了",
            {{"added", std::to_string(outcome.added)}, {"same", std::to_string(outcome.same)}});
  return outcome;
}

}  // namespace launcher_core::drops
