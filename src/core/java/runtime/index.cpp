/*
 * Converts between JSON and the index, manifest and marker records, reducing reader errors to
 * plain messages that the installation wraps in its own error type.
 */
#include "core/java/runtime/index.h"

#include <nlohmann/json.hpp>

namespace launcher_core::java::runtime {

Result<std::optional<ComponentTable>, std::string> read_runtime_components(const nlohmann::json* platform_value) {
  // An absent platform key is a success with an empty optional, distinct from a table that is
  // present but cannot be read.
  if (platform_value == nullptr) return std::optional<ComponentTable>{};
  auto table = json::from_value<ComponentTable>(*platform_value);
  if (!table) return err(table.error().message);
  return std::optional<ComponentTable>{std::move(table).value()};
}

Result<Manifest, std::string> read_runtime_manifest(std::string_view bytes) {
  auto manifest = json::from_json<Manifest>(bytes);
  if (!manifest) return err(manifest.error().to_string());
  return std::move(manifest).value();
}

// Braces and three fields on lines of their own make the five lines; the last newline is added
// here.
std::string runtime_marker_bytes(const RuntimeMarker& marker) {
  std::string bytes = json::to_json_pretty(marker);
  bytes += '\n';
  return bytes;
}

Status<fs::atomic::JsonWriteError> write_runtime_marker(const std::filesystem::path& path,
                                                        const RuntimeMarker& marker) {
  return fs::atomic::atomic_write(path, runtime_marker_bytes(marker));
}

}  // namespace launcher_core::java::runtime
