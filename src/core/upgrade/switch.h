// The pieces of the version switch that need no running application: which mods to upgrade and
// which to disable (the player's choices over the defaults of their status), the copy's name,
// swapping upgraded files in as one journalled change, and pointing the instance record at the
// target. The job that strings them together lives in the application. Blocking where it touches
// files.
#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "base/clock.h"
#include "base/result.h"
#include "core/content/install.h"
#include "core/content/journal.h"
#include "core/content/update/records.h"
#include "core/fs/atomic.h"
#include "core/instance/config.h"
#include "core/upgrade/records.h"

namespace launcher_core::upgrade {

struct ModActions {
  std::vector<content::UpdateInfo> upgrades;  // in the order of the preview's mods
  std::vector<std::string> disables;          // file names, same order
};

// Disabled mods are passed over; otherwise the player's action for the exact file name, else the
// default of the status (upgradable: upgrade when `update_mods`; incompatible: disable when
// `disable_incompatible`). An upgrade needs a target of the pre-check.
ModActions choose_mod_actions(const UpgradePlan& plan, const UpgradeOptions& options);

// The copy's display name: the trimmed `clone_name` when it is not blank, else
// "<instance name> (<game version>[ <Loader>])".
std::string upgrade_copy_name(const UpgradePreview& preview, const std::optional<std::string>& clone_name);

// One upgraded file: the installed file's name, its replacement, and where the replacement was
// downloaded to (the staging folder's `<kind>/<file name>` when not given).
struct PreparedUpdate {
  std::string old_file_name;
  content::PreparedInstall install;
  std::optional<std::filesystem::path> staged;
  std::optional<std::string> old_sha1;  // the old file's when the switch was asked for
};

struct UpgradedFiles {
  size_t replaced = 0;
  std::vector<std::string> left_out;  // the old files of the items removed or changed since (not replaced)
};

// Replaces each old file by its new version as one journalled change with one "update" history
// entry and a timeline node ("切换版本升级"); the old files go to the content store, so the change
// can be rolled back. A new file without addresses comes from the store (a claimed file). An item
// removed or changed since the switch was asked for is left out (`content::file_to_update`).
// Reading the old files again before the change asks `stopping` (a quit): a stop there ends the
// call with nothing changed, as Io with the cancelled error.
Result<UpgradedFiles, content::ContentError> apply_content_updates(const content::ContentPaths& paths,
                                                            const std::vector<PreparedUpdate>& updates,
                                                            const std::filesystem::path& staging,
                                                            const content::CommitOptions& commit = {},
                                                            const Clock& clock = system_clock(),
                                                            const std::function<bool()>& stopping = {});

using RecordWriter =
    std::function<Status<fs::atomic::JsonWriteError>(const std::filesystem::path&, const instance::InstanceConfig&)>;

struct RecordSwitch {
  std::string version_id;
  UpgradeMode mode = UpgradeMode::InPlace;
  std::optional<std::string> new_name;
};

// Reads the target's record afresh, points it at the target game version, loader and version id,
// renames it (in place, with a non-blank `new_name`), cuts the name to 64 characters and
// normalises overrides and group; when the game version or the loader kind changed it drops the
// modpack origin and, only after the record is written, removes Orvi/patches.json of the game
// folder (a failure there is a warning), so a failed write leaves the patches that start it.
Result<instance::InstanceConfig, UpgradeError> switch_instance_record(const std::filesystem::path& game_root,
                                                                     const std::string& instance_id,
                                                                     const std::filesystem::path& game_folder,
                                                                     const UpgradePreview& preview,
                                                                     const RecordSwitch& change,
                                                                     const RecordWriter& write = {});

// The history summary of an in-place switch: "切换版本至 <game version>[ · <Loader> <version>]".
std::string switch_history_summary(const instance::InstanceConfig& record);

}  // namespace launcher_core::upgrade
