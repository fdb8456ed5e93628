/*
 * Switches, removes and version-locks content items by two routes. The batch functions check the
 * names, let recover_before_change deal with an interrupted change, load a ContentTxn, plan
 * renames and setting changes into it, and hand it to commit_content_change, which carries out the
 * whole plan through the journal. The single switch works without a journal: it renames the file
 * or rewrites the option file on the spot, and its noted form wraps that in a state capture before
 * and a timeline node after. Version locks live in a file of their own that is written outside the
 * journal, so a removal touches it only once its commit has succeeded.
 */
#include "core/fs/stage.h"
#include "core/content/changes.h"

#include <sys/stat.h>

#include <set>

#include "base/log.h"
#include "core/content/identity.h"
#include "core/content/timeline.h"
#include "core/fs/sha1.h"

namespace launcher_core::content {
namespace {

constexpr std::string_view kChangesLog = "launcher_core::content";

// Uses lstat, so a link that points to a folder does not count as one; a path that cannot be
// examined answers false.
bool changes_is_real_folder(const std::filesystem::path& p) {
  struct stat st;
  return ::lstat(p.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// Uses stat, which follows links: a link whose target is gone counts as absent.
bool changes_exists(const std::filesystem::path& p) {
  struct stat st;
  return ::stat(p.c_str(), &st) == 0;
}

std::string changes_label(std::string_view file_name) { return item_label(FileRef{std::string(file_name)}); }

// An item is its file without ".disabled" when both names are taken (the other is left alone).
bool changes_has_twin(const std::filesystem::path& instance_dir, ContentKind kind, std::string_view file_name) {
  // The caller passes the enabled name. For "x.jar" this is true only when both "x.jar" and
  // "x.jar.disabled" are there.
  const auto dir = content_dir_for_kind(instance_dir, kind);
  return changes_exists(dir / std::string(file_name)) &&
         changes_exists(dir / (std::string(file_name) + std::string(kDisabledSuffix)));
}

// A switch of an item under both names that could change nothing without losing a file says so.
Status<ContentError> changes_refuse_twin(const std::filesystem::path& instance_dir, ContentKind kind,
                                         std::string_view file_name) {
  // Serves two uses: a guard before a mod is renamed, and the last answer of a pack switch that
  // had nothing to write, where plain success would hide the second file.
  if (!changes_has_twin(instance_dir, kind, file_name)) return ok_unit();
  return err(ContentError::twin(std::string(file_name)));
}

// A pack whose file was renamed "x.zip.disabled" gets its name back when it is switched on: the
// game never loads it by the other name. Under both names the plain file is the pack.
Status<ContentError> switch_pack_name_on(const std::filesystem::path& instance_dir, ContentKind kind,
                                         const std::string& name) {
  // A pack that cannot be located is no error here, because its option entry is switched whether
  // or not the file exists. A pack already under its plain name needs no rename either.
  auto found = locate_content_file(instance_dir, kind, name);
  if (!found || !found->disabled) return ok_unit();
  const auto on = content_dir_for_kind(instance_dir, kind) / name;
  // NoReplace makes the rename fail if the plain name has been taken since the lookup, so that
  // file is not overwritten. A set result is the error.
  if (auto moved = fs::rename_folder(found->path, on, fs::FolderRename::NoReplace)) return err(ContentError::io(found->path, moved));
  return ok_unit();
}

// The journal's clock may be null; the system clock then stands in, as it does in
// commit_content_change.
const Clock& changes_clock(const CommitOptions& options) {
  return options.journal.clock ? *options.journal.clock : system_clock();
}

}  // namespace

// Stops at the first bad name. Callers run it over the whole list before recovery or loading, so a
// bad last name leaves the instance as untouched as a bad first one.
Status<ContentError> check_content_names(const std::vector<std::string>& names) {
  for (const auto& name : names)
    if (auto safe = paths::push_safe_segment(name); !safe) return err(ContentError::unsafe_path(safe.error()));
  return ok_unit();
}

std::string switch_summary(bool enabled, const std::vector<std::string>& names) {
  const std::string verb = enabled ? "启用" : "停用";
  // Only a list of exactly one reads front(); an empty list falls through to the counted form with
  // 0.
  if (names.size() == 1) return verb + " " + changes_label(names.front());
  return verb + " " + std::to_string(names.size()) + " 项";
}

std::string removal_summary(const std::vector<std::string>& labels) {
  if (labels.size() == 1) return "删除 " + labels.front();
  std::string out = "删除 " + std::to_string(labels.size()) + " 项：";
  // Separators go before every label but the first. Labels a, b, c, d give "删除 4 项：a、b、c……", while
  // a, b, c give the same form with 3 and no dots.
  for (size_t i = 0; i < labels.size() && i < 3; ++i) out += (i ? "、" : "") + labels[i];
  if (labels.size() >= 4) out += "……";
  return out;
}

Result<LocatedFile, ContentError> find_content_item(const std::filesystem::path& instance_dir, ContentKind kind,
                                                    std::string_view file_name) {
  // The check has to come before the lookup, which joins the name to the content folder: a name
  // that is not a single segment could lead out of it.
  if (auto safe = paths::push_safe_segment(file_name); !safe) return err(ContentError::unsafe_path(safe.error()));
  return locate_content_file(instance_dir, kind, file_name);
}

Result<std::vector<std::string>, ContentError> set_content_enabled(const ContentPaths& paths, ContentKind kind,
                                                                   const std::vector<std::string>& names,
                                                                   bool enabled, const CommitOptions& options) {
  if (auto done = check_content_names(names); !done) return err(std::move(done).error());
  if (names.empty()) return std::vector<std::string>{};
  // Recovery runs before the state is loaded, since it may still change the files and records that
  // an interrupted change left half done. Loading first would plan on stale data.
  if (auto done = recover_before_change(paths, changes_clock(options)); !done) return err(std::move(done).error());
  ContentTxn txn = load_content_state(paths);
  const std::string folder(kind_folder(kind));
  std::set<std::string> seen;
  std::vector<std::string> changed;
  for (const auto& name : names) {
    // The key ignores ASCII case, so after "A.jar" a later "a.jar" is skipped. Planning both would
    // queue the same rename twice.
    if (!seen.insert(journal_path_key(name)).second) continue;
    ORVI_TRY(found, locate_content_file(paths.root, kind, name));
    // An item already in the wanted state is left out of the plan and of the returned names. The
    // state is read from txn, so it includes what earlier names in this batch have set.
    if (is_item_active(txn.shader, txn.resource_packs, kind, name, found.disabled) == enabled) continue;
    if (kind == ContentKind::Mod) {
      // Switched off, the plain file would take the name its twin holds.
      if (!enabled) {
        if (auto done = changes_refuse_twin(paths.root, kind, name); !done) return err(std::move(done).error());
      }
      // Journal paths are relative to the instance root, such as "<folder>/x.jar" and
      // "<folder>/x.jar.disabled".
      const std::string on = folder + "/" + name, off = on + std::string(kDisabledSuffix);
      // Only queued here. An error on a later name returns before the commit, so none of the
      // renames planned so far takes place.
      if (enabled) txn.journal.rename(off, on);
      else txn.journal.rename(on, off);
    } else {
      // A pack whose file was renamed "x.zip.disabled" gets its name back when it is switched on.
      if (enabled && found.disabled) txn.journal.rename(folder + "/" + name + std::string(kDisabledSuffix), folder + "/" + name);
      // Alters just the copies held in txn; commit_content_change compares them with the originals
      // and queues the option files that differ.
      set_item_active(txn.shader, txn.resource_packs, kind, name, enabled);
    }
    changed.push_back(name);
  }
  if (changed.empty()) return changed;
  std::vector<std::string> labels;
  for (const auto& name : changed) labels.push_back(changes_label(name));
  const CommitOptions commit =
      with_what(with_timeline(options), change_what(enabled ? ChangeKind::Enable : ChangeKind::Disable, labels));
  // The empty history argument is what keeps a switch out of the history; its timeline node comes
  // from with_timeline above.
  if (auto done = commit_content_change(paths, std::move(txn), std::nullopt, switch_summary(enabled, changed), commit); !done) return err(std::move(done).error());
  return changed;
}

Result<size_t, ContentError> remove_content(const ContentPaths& paths, ContentKind kind,
                                            const std::vector<std::string>& names, const CommitOptions& options) {
  if (auto done = check_content_names(names); !done) return err(std::move(done).error());
  if (names.empty()) return size_t{0};
  const Clock& clock = changes_clock(options);
  if (auto done = recover_before_change(paths, clock); !done) return err(std::move(done).error());
  ContentTxn txn = load_content_state(paths);
  // Items are named as the item list names them: the record's title, else what the file was
  // recognised as, else its name.
  const IdentityCache identities = load_identity_cache(paths.store);
  std::set<std::string> seen;
  std::vector<Change> changes;
  std::vector<std::string> labels;
  for (const auto& name : names) {
    if (!seen.insert(journal_path_key(name)).second) continue;
    ORVI_TRY(found, locate_content_file(paths.root, kind, name));
    // A folder has no single file hash to store it under, so it is passed over and does not count
    // towards the result.
    if (changes_is_real_folder(found.path)) continue;
    // The hash serves twice: it looks up the recognised title and it goes into the planned
    // removal. A file that cannot be read ends the batch before anything is committed.
    auto sha1 = fs::sha1_file(found.path);
    if (!sha1) return err(ContentError::io(found.path, sha1.error()));
    // Looked up in the records as they were loaded, so planning the removals of earlier items
    // cannot affect the title.
    const auto record = txn.original_records.find(item_key(kind, name));
    const auto identity = identities.by_hash.find(*sha1);
    if (record != txn.original_records.end()) labels.push_back(record->second.title);
    else if (identity != identities.by_hash.end() && !identity->second.title.empty()) labels.push_back(identity->second.title);
    else labels.push_back(changes_label(name));
    ORVI_TRY(removed, plan_take_content_file(txn, kind, name, found.disabled, std::move(sha1).value()));
    changes.push_back(Change{kind, std::move(removed), std::nullopt});
  }
  // Reached when every item was a folder: no history entry, no timeline node, and the version
  // locks stay as they are.
  if (changes.empty()) return size_t{0};
  const std::string summary = removal_summary(labels);
  // Only builds the new history list. The commit queues it in the same journal as the removals, so
  // the entry and the files it describes go together.
  auto history = append_history_entry(paths.home_dir(), HistoryAction::Remove, summary, changes, clock);
  if (auto done = commit_content_change(paths, std::move(txn), history, summary,
                                        with_what(with_timeline(options), change_what(ChangeKind::Remove, labels)));
      !done)
    return err(std::move(done).error());

  // Runs after the commit, so a failed removal keeps its locks. By now the files are gone, which
  // is why a failed write below cannot turn the result into an error.
  auto locks = read_content_locks(paths.home_dir());
  bool dropped = false;
  // Goes over the names as given, repeats included; erasing a key a second time gives 0 and leaves
  // dropped as it was.
  for (const auto& name : names) dropped |= locks.erase(item_key(kind, name)) > 0;
  if (dropped) {
    if (auto w = write_content_locks(paths.home_dir(), locks, clock); !w)
      log::warn(kChangesLog, "清理已删除文件的版本锁定失败", {{"error", w.error().to_string()}});
  }
  return changes.size();
}

Status<ContentError> remove_content_item(const ContentPaths& paths, ContentKind kind, std::string_view file_name,
                                         const CommitOptions& options) {
  // Folders are refused here because remove_content would pass over one and report 0, which this
  // function would then return as success.
  ORVI_TRY(found, find_content_item(paths.root, kind, file_name));
  if (changes_is_real_folder(found.path))
    return err(ContentError::refusal("文件夹形式的光影或材质包请在文件夹里手动删除", "folder_remove"));
  if (auto done = remove_content(paths, kind, {std::string(file_name)}, options); !done) return err(std::move(done).error());
  return ok_unit();
}

Status<ContentError> switch_content_item(const std::filesystem::path& instance_dir, ContentKind kind,
                                         std::string_view file_name, bool enabled) {
  if (auto safe = paths::push_safe_segment(file_name); !safe) return err(ContentError::unsafe_path(safe.error()));
  const std::string name(file_name);
  switch (kind) {
    case ContentKind::Mod: {
      // Checked before the target test below: with both names present the target exists in either
      // direction, and the switch would report success without doing anything.
      if (auto done = changes_refuse_twin(instance_dir, kind, name); !done) return err(std::move(done).error());
      const auto dir = content_dir_for_kind(instance_dir, kind);
      const auto on = dir / name, off = dir / (name + std::string(kDisabledSuffix));
      const auto& target = enabled ? on : off;
      const auto& source = enabled ? off : on;
      // With twins ruled out, an existing target means the mod is already in the wanted state. If
      // neither name exists, the next test answers not_found.
      if (changes_exists(target)) return ok_unit();
      if (!changes_exists(source)) return err(ContentError::not_found(name));
      if (auto moved = fs::rename_folder(source, target, fs::FolderRename::NoReplace)) return err(ContentError::io(source, moved));
      return ok_unit();
    }
    case ContentKind::ResourcePack: {
      if (enabled) {
        // The file gets its plain name back before the list is written, since the entry is built
        // from that plain name.
        if (auto done = switch_pack_name_on(instance_dir, kind, name); !done) return done;
      }
      auto packs = read_options_resource_packs(instance_dir);
      // An empty list gets "vanilla" first, so switching on a.zip gives "vanilla", "file/a.zip"
      // rather than the pack alone.
      if (packs.empty()) packs.push_back("vanilla");
      const std::string entry = "file/" + name;
      // Erasing first prevents a double entry and moves a pack that is already listed: from a, b,
      // switching on a gives b, a.
      std::erase(packs, entry);
      if (enabled) packs.push_back(entry);
      const auto file = instance_dir / "options.txt";
      ORVI_TRY(existing, read_optional_file(file));
      const std::string text = set_resource_packs_option(existing.value_or(""), packs);
      // Unchanged text means there is nothing to write. A missing options.txt is treated as empty
      // text, both here and when the new text is built.
      if (text == existing.value_or("")) return changes_refuse_twin(instance_dir, kind, name);
      if (auto w = fs::atomic::atomic_write(file, text); !w) return err(ContentError::write(w.error()));
      return ok_unit();
    }
    case ContentKind::Shader: {
      // Only the selected pack switches shaders off; another pack switched off changes nothing.
      if (!enabled && read_shader_settings(instance_dir) != std::optional<std::string>(name))
        return changes_refuse_twin(instance_dir, kind, name);
      if (enabled) {
        if (auto done = switch_pack_name_on(instance_dir, kind, name); !done) return done;
      }
      const auto file = instance_dir / "config" / "iris.properties";
      ORVI_TRY(existing, read_optional_file(file));
      // No value means no pack is selected, which is how shaders are switched off.
      const std::optional<std::string> pack = enabled ? std::optional<std::string>(name) : std::nullopt;
      const std::string text = set_shader_pack_option(existing.value_or(""), pack);
      if (text == existing.value_or("")) return changes_refuse_twin(instance_dir, kind, name);
      if (auto w = fs::atomic::atomic_write(file, text); !w) return err(ContentError::write(w.error()));
      return ok_unit();
    }
  }
  // Each case above returns, so only a kind without a case gets here, and nothing is changed for
  // it.
  return ok_unit();
}

Status<ContentError> switch_content_item_noted(const ContentPaths& paths, FileHashes& hashes, ContentKind kind,
                                               std::string_view file_name, bool enabled, const Clock& clock) {
  // A node an earlier change lost to a kill comes first, as a commit's does: the switch's own node
  // follows it, and the earlier change does not read as made outside the launcher.
  settle_pending_timeline_node(paths, hashes, clock);
  // Must come before the switch: the node recorded afterwards is given this earlier state, which
  // can no longer be read once the file or option has changed.
  auto before = timeline::timeline_capture_before(paths, hashes, clock);
  if (auto done = switch_content_item(paths.root, kind, file_name, enabled); !done) return done;
  timeline::timeline_record_switch(paths, hashes, before, kind, file_name, enabled,
                                   switch_summary(enabled, {std::string(file_name)}), clock);
  return ok_unit();
}

Status<ContentError> set_content_locked(const std::filesystem::path& instance_dir, ContentKind kind,
                                        std::string_view file_name, bool locked, const Clock& clock) {
  // Only the instance folder is filled in; the overload below uses just root and home_dir().
  return set_content_locked(ContentPaths{instance_dir, {}, {}}, kind, file_name, locked, clock);
}

Status<ContentError> set_content_locked(const ContentPaths& paths, ContentKind kind, std::string_view file_name,
                                        bool locked, const Clock& clock) {
  ORVI_TRY(found, find_content_item(paths.root, kind, file_name));
  if (changes_is_real_folder(found.path)) return err(ContentError::refusal("文件夹形式的内容不支持锁定版本", "folder_lock"));
  auto locks = read_content_locks(paths.home_dir());
  const std::string key = item_key(kind, file_name);
  // True only when the set really changed: insert reports a new key, erase counts what it took
  // out. Locking a locked item therefore returns success without writing the file.
  const bool changed = locked ? locks.insert(key).second : locks.erase(key) > 0;
  if (!changed) return ok_unit();
  return write_content_locks(paths.home_dir(), locks, clock);
}

}  // namespace launcher_core::content
