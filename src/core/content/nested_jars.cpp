/*
 * Reads the metadata of jars stored inside another jar and remembers the result by entry path, so
 * a repeated name costs no second read; the outer archive is held by reference and must outlive
 * the reader.
 */
#include "core/content/nested_jars.h"

namespace launcher_core::content {

std::string nested_entry_path(std::string_view name) {
  while (!name.empty() && name.front() == '/') name.remove_prefix(1);
  return std::string(name);
}

NestedJars::NestedJars(const JarArchive& outer, std::function<bool()> stopping, uint64_t budget)
    : outer_(outer), stopping_(std::move(stopping)), budget_(budget) {}

const NestedJarFiles* NestedJars::files(std::string_view entry) {
  const std::string path = nested_entry_path(entry);
  if (auto it = read_.find(path); it != read_.end()) return it->second ? &*it->second : nullptr;
  if (stopping_ && stopping_()) return nullptr;
  // The empty slot is made before reading, so a failure below is remembered and not tried again. A
  // stop returns earlier and leaves no slot, so it is not recorded as a failure.
  auto& slot = read_[path];
  auto bytes = outer_.read_entry(path, kNestedJarCap, budget_);
  if (!bytes) return nullptr;
  auto inner = JarArchive::open_bytes(std::move(*bytes));
  if (!inner) return nullptr;
  NestedJarFiles files;
  auto take = [&](std::optional<std::string>& into, std::string_view name) {
    into = inner->read_entry(name, kJarMetadataCap, budget_);
  };
  take(files.fabric, "fabric.mod.json");
  take(files.quilt, "quilt.mod.json");
  take(files.neoforge_toml, "META-INF/neoforge.mods.toml");
  take(files.forge_toml, "META-INF/mods.toml");
  slot = std::move(files);
  return &*slot;
}

}  // namespace launcher_core::content
