// Small dropped things for the drop tests: mod jars, packs and bundles as real zip files.
#pragma once

#include <filesystem>
#include <string>

#include "support/zip_files.h"

namespace orvi_test::drops {

inline const std::string kDropPng = std::string("\x89PNG\r\n\x1a\n", 8) + "icon-bytes";

// A Fabric mod jar declaring `id` and `version`, with an icon when `icon` is set.
inline ZipEntries fabric_jar(const std::string& id, const std::string& version = "1.0", bool icon = false) {
  ZipEntries e{{"fabric.mod.json", R"({"id":")" + id + R"(","name":")" + id + R"(","version":")" + version + "\"" +
                                       (icon ? R"(,"icon":"assets/icon.png")" : "") + "}"}};
  if (icon) e.emplace_back("assets/icon.png", kDropPng);
  return e;
}
inline ZipEntries forge_jar(const std::string& id) {
  return {{"META-INF/mods.toml", "modLoader=\"javafml\"\n[[mods]]\nmodId=\"" + id + "\"\nversion=\"2.0\"\n"}};
}
inline ZipEntries resource_pack() { return {{"pack.mcmeta", "{}"}, {"assets/x/a.png", "p"}}; }
inline ZipEntries shader_pack(const std::string& tag = "") { return {{"shaders/final.fsh", "void main(){}" + tag}}; }

inline std::filesystem::path zip_at(const std::filesystem::path& path, const ZipEntries& entries) {
  std::filesystem::create_directories(path.parent_path());
  write_zip(path, entries);
  return path;
}

}  // namespace orvi_test::drops
