// Feeds arbitrary bytes to the reader of Prism and MultiMC `mmc-pack.json` files, alone and as the
// pack and a component patch of an instance folder read for an import. Components that read write
// back to the same records; putting patches in the components' order keeps every patch once.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>

#include "core/linked/mmc_pack.h"

namespace {

void pack_check(bool condition, const char* what) {
  if (condition) return;
  std::fprintf(stderr, "check failed: %s\n", what);
  std::abort();
}

void pack_write(const std::filesystem::path& p, const std::string& bytes) {
  std::ofstream out(p, std::ios::binary | std::ios::trunc);
  out << bytes;
}

// One instance folder per run of the target, removed at exit.
const std::filesystem::path& pack_folder() {
  static const struct Folder {
    std::filesystem::path path = std::filesystem::temp_directory_path() / ("orvi-mmc-pack-fuzz-" + std::to_string(::getpid()));
    Folder() { std::filesystem::create_directories(path / "patches"); }
    ~Folder() {
      std::error_code ec;
      std::filesystem::remove_all(path, ec);
    }
  } folder;
  return folder.path;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  namespace lk = launcher_core::linked;
  namespace json = launcher_core::json;
  const std::string input(reinterpret_cast<const char*>(data), size);
  if (auto components = lk::read_mmc_components(input)) {
    auto again = json::from_json<lk::MmcPack>(json::to_json(lk::MmcPack{components.value()}));
    pack_check(again.ok() && again->components == components.value(), "components read back differently");
    (void)lk::mmc_components_check(components.value());
    std::map<std::string, launcher_core::instance::MetaPatch> patches;
    for (const auto& c : components.value()) {
      std::string key;
      for (char ch : c.uid) key += static_cast<char>(ch >= 'A' && ch <= 'Z' ? ch + 32 : ch);
      patches[key].uid = c.uid;
    }
    const size_t count = patches.size();
    pack_check(lk::mmc_components_to_instance(components.value(), patches).size() == count && patches.empty(),
               "a patch was lost or doubled");
  }

  const auto& dir = pack_folder();
  pack_write(dir / "mmc-pack.json", input);
  pack_write(dir / "patches" / "net.minecraft.json", input);
  if (auto read = lk::import_mmc_instance(dir); read && read->patches) {
    for (const auto& p : read->patches->patches) pack_check(!p.uid.empty(), "a patch without uid");
  }
  return 0;
}
