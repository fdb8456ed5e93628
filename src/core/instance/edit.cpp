/*
 * Changes stored records by reading, changing, normalising and writing them one at a time.
 * edit_instance_config gives the caller's change a fresh record and passes the result through
 * normalize_instance_config before the write. rename_group lists the instances once, then runs a
 * separate edit for each match, so records changed before a failure stay changed.
 */
#include "core/instance/edit.h"

#include <limits>

#include "core/instance/naming.h"
#include "core/instance/overrides.h"
#include "core/redact.h"
#include "core/text/unicode.h"

namespace launcher_core::instance {

void normalize_instance_config(InstanceConfig& config, const std::string& stored_name) {
  // Trimming comes before the cut, so leading blanks don't use up the 64 characters: 3 spaces and
  // 70 letters give the first 64 letters. A name of blanks alone ends up empty and takes
  // stored_name as it is.
  std::string name = redact::take_chars(text::trim(config.name), 64);
  config.name = name.empty() ? stored_name : std::move(name);
  config.overrides = normalize_instance_overrides(std::move(config.overrides));
  config.group = normalize_group_name(config.group);
}

Result<std::optional<InstanceConfig>, InstanceError> edit_instance_config(
    const std::filesystem::path& root, std::string_view id, const std::function<void(InstanceConfig&)>& change) {
  auto path = instance_config_path(root, id);
  if (!path) return err(InstanceError::unsafe_path(path.error()));
  auto read = read_instance_config(path.value());
  if (!read) return err(InstanceError::read_failed(read.error()));
  // No record counts as success, not as an error, and `change` is not called.
  if (!read.value()) return std::optional<InstanceConfig>();
  InstanceConfig config = std::move(*read.value());
  // Copied before `change` runs, since that may overwrite config.name and the fallback would be
  // lost.
  const std::string stored_name = config.name;
  change(config);
  normalize_instance_config(config, stored_name);
  if (auto written = write_instance_config(path.value(), config); !written) {
    return err(InstanceError::write_failed(written.error()));
  }
  return std::optional<InstanceConfig>(std::move(config));
}

GroupRename rename_group(const std::filesystem::path& root, std::string_view from,
                         const std::optional<std::string>& to) {
  GroupRename out;
  out.target = normalize_group_name(to);
  uint64_t count = 0;
  for (const auto& inst : list_instances(root)) {
    // `from` is compared exactly, without normalising; an instance with no group never matches.
    if (inst.config.group != from) continue;
    auto edited = edit_instance_config(root, inst.id, [&](InstanceConfig& c) { c.group = out.target; });
    if (!edited) {
      out.skipped.push_back({inst.id, edited.error().to_string()});
      continue;
    }
    ++count;
  }
  // Holds at the 32-bit maximum where a plain cast would wrap to a small number.
  out.renamed = count > std::numeric_limits<uint32_t>::max() ? std::numeric_limits<uint32_t>::max()
                                                              : static_cast<uint32_t>(count);
  return out;
}

}  // namespace launcher_core::instance
