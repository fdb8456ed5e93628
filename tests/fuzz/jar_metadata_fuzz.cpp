// Fuzz target for the readers of mod jars. The first byte picks what the rest is: 0 a whole
// archive as it arrives (hostile central directories, lying sizes, bad CRCs, nested jars); 1 to 5
// the content of one metadata file ("fabric.mod.json", "quilt.mod.json", the two TOML files, the
// jar-in-jar index) in an archive made here; 6 a manifest. Nothing may crash, and the facts must
// keep their shape: ids normalised, sorted, unique, nothing both provided and required, no two
// mod ids of the loader record equal ignoring case, a display name always set.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include <unistd.h>

#include "core/content/deps_readers.h"
#include "core/content/jar_meta.h"
#include "support/zip_files.h"

namespace {

namespace content = launcher_core::content;
namespace deps = launcher_core::content::deps;

void check(bool condition, const char* what) {
  if (condition) return;
  std::fprintf(stderr, "check failed: %s\n", what);
  std::abort();
}

std::string jar_fuzz_lower(std::string s) {
  for (char& c : s) c = (c >= 'A' && c <= 'Z') ? char(c - 'A' + 'a') : c;
  return s;
}

void check_ids(const std::vector<std::string>& ids) {
  check(std::is_sorted(ids.begin(), ids.end()), "ids sorted");
  check(std::adjacent_find(ids.begin(), ids.end()) == ids.end(), "ids unique");
  for (const auto& id : ids) check(deps::normalize_dep_id(id) == id, "ids normalised");
}

struct JarSandbox {
  std::filesystem::path file;
  JarSandbox() { file = std::filesystem::temp_directory_path() / ("orvi-jar-fuzz-" + std::to_string(::getpid()) + ".jar"); }
  ~JarSandbox() { std::filesystem::remove(file); }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static JarSandbox box;
  if (size == 0) return 0;
  const std::string rest(reinterpret_cast<const char*>(data) + 1, size - 1);
  static const char* kNames[] = {"fabric.mod.json", "quilt.mod.json", "META-INF/neoforge.mods.toml",
                                 "META-INF/mods.toml", "META-INF/jarjar/metadata.json", "META-INF/MANIFEST.MF"};
  std::string archive;
  if (data[0] % 7 == 0) {
    archive = rest;
  } else {
    const char* name = kNames[data[0] % 7 - 1];
    // A nested jar beside it, so the jars lists have something to open.
    const std::string nested = orvi_test::zip_bytes({{"fabric.mod.json", R"({"id":"nested"})"}});
    archive = orvi_test::zip_bytes({{name, rest}, {"META-INF/jars/n.jar", nested}, {"n.jar", nested}});
    deps::IdSet provided, required;
    deps::parse_mods_toml_deps(rest, data[0] & 1, provided, required);
    for (const auto* set : {&provided, &required}) check_ids({set->begin(), set->end()});
  }

  if (auto jar = content::JarArchive::open_bytes(archive)) {
    const auto meta = deps::scan_jar_deps(*jar);
    check_ids(meta.provided_ids);
    check_ids(meta.required_ids);
    for (const auto& id : meta.required_ids) {
      check(!std::binary_search(meta.provided_ids.begin(), meta.provided_ids.end(), id), "required not provided");
    }
    const auto text = launcher_core::json::to_json(meta);
    auto back = launcher_core::json::from_json<deps::JarDepMeta>(text);
    check(back.ok() && *back == meta, "the cache entry reads back equal");
  }

  std::ofstream(box.file, std::ios::binary | std::ios::trunc) << archive;
  if (auto loader = content::read_jar_loader_meta(box.file, "x.jar")) {
    check(!loader->display_name.empty(), "a display name");
    for (size_t i = 0; i < loader->mod_ids.size(); ++i) {
      for (size_t j = i + 1; j < loader->mod_ids.size(); ++j) {
        check(jar_fuzz_lower(loader->mod_ids[i]) != jar_fuzz_lower(loader->mod_ids[j]), "mod ids distinct ignoring case");
      }
    }
  }
  return 0;
}
