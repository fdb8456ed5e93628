// An instance's record as the launcher keeps it (Orvi/instance.json in the instance's folder),
// written straight into a data folder before the program starts.
#pragma once

#include <filesystem>
#include <string>

namespace orvi_test {

// A loader of an instance record; an empty `kind` is no loader.
struct InstanceLoader {
  std::string kind;
  std::string version;
};

// Writes `dir`/Orvi/instance.json: format 2, named `name`, for `game_version`, with `loader`
// unless it is empty, created at 1.
void write_instance_record(const std::filesystem::path& dir, const std::string& game_version,
                           const InstanceLoader& loader = {}, const std::string& name = "Pack");

}  // namespace orvi_test
