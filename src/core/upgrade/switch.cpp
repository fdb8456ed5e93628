/*
 * Carries out the steps of a version switch on plain data and on the instance's files.
 * `choose_mod_actions` turns the plan and the player's options into files to upgrade and files to
 * disable. `apply_content_updates` swaps prepared files in by gathering all of them in one
 * transaction and committing it once. `switch_instance_record` rewrites the instance's record from
 * the preview, and the record it returns is what `switch_history_summary` describes. Failures come
 * back as results, except for a patches file that can't be removed, which is only logged.
 */
#include "core/upgrade/switch.h"

#include <system_error>

#include "base/log.h"
#include "core/content/history.h"
#include "core/content/side_files.h"
#include "core/content/update/apply.h"
#include "core/fs/sha1.h"
#include "core/instance/naming.h"
#include "core/instance/overrides.h"
#include "core/paths.h"
#include "core/text/rules.h"
#include "core/text/unicode.h"

namespace launcher_core::upgrade {

namespace {

namespace ct = content;
namespace stdfs = std::filesystem;
constexpr std::string_view kSwitchLog = "launcher_core::upgrade";
constexpr size_t kNameLimit = 64;

// Also true when only the game version differs. A new version of the same loader on the same game
// version gives false, so the modpack origin and the patches are kept.
bool loader_kind_changed(const UpgradePreview& p) { return !(p.same_game_version && p.same_loader_kind); }

}  // namespace

ModActions choose_mod_actions(const UpgradePlan& plan, const UpgradeOptions& options) {
  ModActions out;
  for (const auto& item : plan.preview.mods) {
    // Comes before the lookup of the player's choice, so even an explicit action for a disabled
    // mod has no effect.
    if (item.status == ModUpgradeStatus::Disabled) continue;
    std::optional<ModUpgradeAction> action;
    // A stored `Keep` counts as a choice too: it skips the defaults below and matches neither
    // list, so an upgradable mod stays as it is even with `update_mods` on.
    if (auto it = options.mod_actions.find(item.file_name); it != options.mod_actions.end()) {
      action = it->second;
    } else if (item.status == ModUpgradeStatus::Upgradable && options.update_mods) {
      action = ModUpgradeAction::Upgrade;
    } else if (item.status == ModUpgradeStatus::Incompatible && options.disable_incompatible) {
      action = ModUpgradeAction::Disable;
    }
    if (action == ModUpgradeAction::Upgrade) {
      // An upgrade asked for a mod without a target is dropped silently. A disable has no such
      // condition and can hit a mod of another status, such as a locked one.
      if (auto t = plan.targets.find(item.file_name); t != plan.targets.end()) out.upgrades.push_back(t->second);
    } else if (action == ModUpgradeAction::Disable) {
      out.disables.push_back(item.file_name);
    }
  }
  return out;
}

std::string upgrade_copy_name(const UpgradePreview& preview, const std::optional<std::string>& clone_name) {
  if (clone_name) {
    std::string trimmed(text::trim(*clone_name));
    if (!trimmed.empty()) return trimmed;
  }
  std::string label = preview.target_game_version;
  if (preview.target_loader) label += " " + std::string(instance::loader_display_name(preview.target_loader->kind));
  return preview.instance_name + " (" + label + ")";
}

Result<UpgradedFiles, ct::ContentError> apply_content_updates(const ct::ContentPaths& paths,
                                                              const std::vector<PreparedUpdate>& updates,
                                                              const stdfs::path& staging,
                                                              const ct::CommitOptions& commit, const Clock& clock,
                                                              const std::function<bool()>& stopping) {
  UpgradedFiles out;
  // With nothing to update, the call ends before recovery and before any state is read.
  if (updates.empty()) return out;
  // Must come before the state is loaded, so that `txn` starts from the files and records as
  // recovery leaves them.
  if (auto recovered = ct::recover_before_change(paths, clock); !recovered) return err(recovered.error());
  ct::ContentTxn txn = ct::load_content_state(paths);
  std::vector<ct::Change> changes;
  for (const auto& u : updates) {
    const ct::PreparedInstall& install = u.install;
    // The new name is checked before it is used in keys and file lookups. A bad name ends the
    // whole batch with an error, whereas a mod that has changed is merely skipped.
    if (auto name = paths::push_safe_segment(install.file_name); !name) return err(ct::ContentError::unsafe_path(name.error()));
    ORVI_TRY(to_update, ct::file_to_update(paths.root, install.kind, u.old_file_name, u.old_sha1 ? &*u.old_sha1 : nullptr,
                                           stopping));
    if (!to_update) {
      log::info(kSwitchLog, "这个模组在检查之后被移除或改动了，不升级", {{"file", u.old_file_name}});
      out.left_out.push_back(u.old_file_name);
      continue;
    }
    const ct::LocatedFile& found = to_update->file;
    const std::string* sha1 = &to_update->sha1;
    const std::string old_key = ct::item_key(install.kind, u.old_file_name);
    ORVI_TRY(removed, ct::plan_take_content_file(txn, install.kind, u.old_file_name, found.disabled, *sha1));
    // The old record goes before the new one is stored below. When both versions have the same
    // file name the keys are equal, and erasing later would delete the new record.
    txn.records.erase(old_key);
    const std::string key = ct::item_key(install.kind, install.file_name);
    // With equal keys, the file under the new name is the old one already taken above, and it must
    // not be taken twice.
    if (key != old_key) {
      // Another file already under the new name is replaced as well (it goes to the store too).
      if (auto other = ct::locate_content_file(paths.root, install.kind, install.file_name)) {
        // Nothing has hashed this second file yet, so it is read now; a stop during the read ends
        // the call before the commit.
        auto other_sha1 = fs::sha1_file(other->path, stopping);
        if (!other_sha1) return err(ct::ContentError::io(other->path, other_sha1.error()));
        ORVI_TRY(taken, ct::plan_take_content_file(txn, install.kind, install.file_name, other->disabled, *other_sha1));
        (void)taken;
      }
    }
    if (install.urls) {
      if (u.staged) {
        txn.journal.place_file(key, install.sha1, *u.staged);
      } else {
        ORVI_TRY(source, ct::staged_file_path(staging, install));
        txn.journal.place_file(key, install.sha1, source);
      }
    } else {
      txn.journal.place_from_store(key, install.sha1);
    }
    txn.records[key] = install.record;
    // The new file is set active whatever state the old one was in; `found.disabled` is used only
    // for taking the old file.
    ct::set_item_active(txn.shader, txn.resource_packs, install.kind, install.file_name, true);
    changes.push_back(ct::Change{install.kind, std::move(removed),
                                 ct::FileRef{install.file_name, install.sha1, false, true, install.record}});
  }
  const std::string summary = "切换版本升级";
  // Counted here because `changes` is moved into the history entry below; the options are built
  // before that move for the same reason.
  out.replaced = changes.size();
  // When every item was left out, there is neither a history entry nor a commit, and the caller
  // still gets the names in `left_out`.
  if (changes.empty()) return out;
  const ct::CommitOptions options = ct::with_what(ct::with_timeline(commit), ct::changes_what(ct::ChangeKind::Update, changes));
  auto history = ct::append_history_entry(paths.home_dir(), ct::HistoryAction::Update, summary, std::move(changes), clock);
  if (auto committed = ct::commit_content_change(paths, std::move(txn), history, summary, options);
      !committed) {
    return err(committed.error());
  }
  return out;
}

Result<instance::InstanceConfig, UpgradeError> switch_instance_record(const stdfs::path& game_root,
                                                                     const std::string& instance_id,
                                                                     const stdfs::path& game_folder,
                                                                     const UpgradePreview& preview,
                                                                     const RecordSwitch& change,
                                                                     const RecordWriter& write) {
  auto path = instance::instance_config_path(game_root, instance_id);
  if (!path) return err(UpgradeError::from_instance(instance::InstanceError::unsafe_path(path.error())));
  auto read = instance::read_instance_config(*path);
  if (!read) return err(UpgradeError::from_instance(instance::InstanceError::read_failed(read.error())));
  // The read itself succeeded but gave no record, which is reported as a missing instance rather
  // than as a read failure.
  if (!read.value()) return err(UpgradeError::of(UpgradeError::Kind::NotFound));
  instance::InstanceConfig record = std::move(*read.value());
  const bool keep_setup = !loader_kind_changed(preview);
  // A new name sent along with clone mode is ignored, and a blank one keeps the current name.
  if (change.mode == UpgradeMode::InPlace && change.new_name) {
    std::string trimmed(text::trim(*change.new_name));
    if (!trimmed.empty()) record.name = std::move(trimmed);
  }
  // Applies to a name that was not changed as well: an old name of 70 characters is cut to its
  // first 64.
  record.name = text::rules::first_chars(text::trim(record.name), kNameLimit);
  record.game_version = preview.target_game_version;
  record.loader = preview.target_loader;
  record.version_id = change.version_id;
  if (!keep_setup) record.source.reset();
  record.overrides = instance::normalize_instance_overrides(std::move(record.overrides));
  record.group = instance::normalize_group_name(record.group);
  // An empty `write` selects the standard writer; calling an empty `std::function` would throw.
  auto written = write ? write(*path, record) : instance::write_instance_config(*path, record);
  if (!written) return err(UpgradeError::from_instance(instance::InstanceError::write_failed(written.error())));
  if (!keep_setup) {
    const stdfs::path patches = game_folder / std::string(instance::kOwnFolder) / "patches.json";
    std::error_code ec;
    stdfs::remove(patches, ec);
    // A missing patches file is the normal case and gives no warning. Other failures don't fail
    // the call, as the record on disk already names the target.
    if (ec && ec != std::errc::no_such_file_or_directory) {
      log::warn(kSwitchLog, "清理旧版本补丁文件失败", {{"error", ec.message()}, {"path", patches.string()}});
    }
  }
  return record;
}

// Reads only the record it is given, so it needs the one already switched; the earlier record
// would name the version being left.
std::string switch_history_summary(const instance::InstanceConfig& record) {
  return "切换版本至 " + record.game_version + loader_display_label(record.loader).value_or("");
}

}  // namespace launcher_core::upgrade
