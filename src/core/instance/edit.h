// Changing a stored instance record: the record is read afresh, changed, normalised and written
// back atomically, so a change never works on a stale copy. Normalising trims the name and cuts it
// to 64 characters (a blank name keeps the stored one) and normalises the overrides and the group.
// Renaming a group is that change applied to every instance of the group. Blocking file work.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "core/instance/config.h"

namespace launcher_core::instance {

void normalize_instance_config(InstanceConfig& config, const std::string& stored_name);

// The record as written; nullopt (and nothing written) when the instance has no record.
Result<std::optional<InstanceConfig>, InstanceError> edit_instance_config(
    const std::filesystem::path& root, std::string_view id, const std::function<void(InstanceConfig&)>& change);

struct GroupRename {
  std::optional<std::string> target;  // the new group name as stored (none: the group dissolved)
  uint32_t renamed = 0;               // the records changed (a record gone meanwhile counts), capped
  struct Skipped {
    std::string id;
    std::string error;  // the InstanceError's text
  };
  std::vector<Skipped> skipped;  // records that could not be changed, left as they were
};

// Moves every instance of group `from` to `to` (normalised; empty or none dissolves the group).
GroupRename rename_group(const std::filesystem::path& root, std::string_view from,
                         const std::optional<std::string>& to);

}  // namespace launcher_core::instance
