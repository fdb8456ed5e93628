/*
 * Writes the smallest instance record a test needs, with a fixed creation time.
 */
#include "support/instance_record.h"

#include <nlohmann/json.hpp>

#include "support/temp_dir.h"

namespace orvi_test {

void write_instance_record(const std::filesystem::path& dir, const std::string& game_version,
                           const InstanceLoader& loader, const std::string& name) {
  nlohmann::json record = {{"format", 2}, {"name", name}, {"gameVersion", game_version}, {"createdAt", 1}};
  // An empty kind leaves the "loader" key out altogether, so the record names no loader and
  // `loader.version` is ignored.
  if (!loader.kind.empty()) record["loader"] = {{"kind", loader.kind}, {"version", loader.version}};
  write_file(dir / "Orvi/instance.json", record.dump());
}

}  // namespace orvi_test
