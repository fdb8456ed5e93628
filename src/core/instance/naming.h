// Creating and naming instances: how a display name becomes a folder name (the instance id), how
// a free id is found and reserved, the first record of a new instance, and the clean form of a
// library group name.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "base/clock.h"
#include "base/result.h"
#include "core/instance/config.h"

namespace launcher_core::instance {

// A record for a new instance: format 2, created now, `versionId` the loader's version id or the
// game version, every other field empty. The name is stored as given.
InstanceConfig new_instance_config(std::string name, std::string game_version, std::optional<LoaderRef> loader,
                                   const Clock& clock = system_clock());

// The most bytes of a folder name instance_folder_name gives: a file name's limit (NAME_MAX) less
// the room of the number unique_instance_folder may add (" (<n>)").
inline constexpr size_t kInstanceFolderNameBytes = 255 - 23;

// Whether `name` is one the launcher keeps for its own folders beside the instances (its stage,
// what it set aside or moves: every such name begins ".qorn-", in any letter case, since a file
// system may not tell case). No instance's folder is named so.
bool is_launcher_folder_name(std::string_view name);

// A safe folder name made of a display name: control characters and < > : / \ | ? * " become
// "_", white space trimmed, trailing dots and blanks removed, cut at a character's end to
// kInstanceFolderNameBytes, "实例" when nothing is left, the launcher's own names
// (is_launcher_folder_name) begun with "_" in place of their dot, and "_" added to a reserved
// device name. Never empty; always passes the segment rule. Every instance's folder is named
// through it (created, copied, imported, or moved from the old layout).
std::string instance_folder_name(std::string_view display_name);

// instance_folder_name of the name, or the first "<name> (<n>)", n = 2, 3, ..., that no entry of
// instances/ holds (compared in lower case); within a file name's limit. Creates nothing.
std::string unique_instance_folder(const std::filesystem::path& root, std::string_view display_name);

// unique_instance_folder, then creates instances/<id> exclusively (creating instances/ when
// needed); when another caller took that name first, the next free one. Two callers never get
// the same id. Io "无法创建实例文件夹：…" when the folder cannot be created.
Result<std::string, InstanceError> reserve_instance_folder(const std::filesystem::path& root,
                                                           std::string_view display_name);

// Writes a copy of `config` with format 2 and its version id stored explicitly as
// Orvi/instance.json of instances/<id> (folders created). Gives the record as written and the id.
Result<Instance, InstanceError> write_new_instance_config(const std::filesystem::path& root, std::string_view id,
                                                          const InstanceConfig& config);

// Creates instances/<id> (an existing folder is accepted), then write_new_instance_config.
Result<Instance, InstanceError> create_instance_record(const std::filesystem::path& root, std::string_view id,
                                                       const InstanceConfig& config);

// Trimmed, at most 24 characters, trimmed again; blank or absent: absent.
std::optional<std::string> normalize_group_name(const std::optional<std::string>& group);

// The name of the copy a version switch makes: the requested name trimmed when it is not blank,
// else "<instance name> (<label>)" with the label "<Loader> <game version>" or the game version.
std::string default_instance_name(std::string_view instance_name, std::string_view target_game_version,
                                  const std::optional<LoaderRef>& target_loader,
                                  const std::optional<std::string>& requested);

}  // namespace launcher_core::instance
