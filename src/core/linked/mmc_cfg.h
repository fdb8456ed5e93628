// The key=value settings files of Prism and MultiMC (`instance.cfg`, `prismlauncher.cfg`): one
// tokeniser and two reading policies. The listing reads a single key the quick way (first line
// wins, an escaped line break becomes a blank); the import reads the whole file as the other
// launcher itself would (later line wins, `\n` `\r` `\t` become the characters) and turns the
// keys it knows into the instance's own settings. Pure functions on text.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "core/instance/overrides.h"

namespace launcher_core::linked {

// The value of `key` in the first line that names it (trimmed, outer quotes removed, escapes
// turned back with line breaks and tabs as blanks); none when no line names it.
std::optional<std::string> read_cfg_value(std::string_view text, std::string_view key);

// Every key of the file with its value; a later line of the same key wins.
std::map<std::string, std::string> read_cfg_map(std::string_view text);

// What an `instance.cfg` gives an imported instance.
struct MmcInstanceConfig {
  std::optional<std::string> name;
  std::optional<std::string> notes;
  instance::InstanceOverrides overrides;  // only memory, launch and window can be set
  std::optional<uint32_t> max_memory_mb;  // MaxMemAlloc when usable, whatever OverrideMemory says
};
MmcInstanceConfig read_mmc_instance_cfg(std::string_view text);

}  // namespace launcher_core::linked
