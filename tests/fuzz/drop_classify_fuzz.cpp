// Fuzz target for recognising dropped files: any bytes, as a file, classify without crashing,
// waiting or reading past their limits; the metadata readers take any text, an old mcmod.info in
// any encoding too.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "core/content/archives/classify.h"
#include "core/content/archives/metadata.h"
#include "support/temp_dir.h"

namespace {

void check_drop(bool condition, const char* what) {
  if (condition) return;
  std::fprintf(stderr, "drop_classify_fuzz: %s\n", what);
  std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  namespace archives = launcher_core::content::archives;
  static orvi_test::TempDir dir;
  const std::string input(reinterpret_cast<const char*>(data), size);
  orvi_test::write_file(dir / "drop.jar", input);
  const auto file = archives::classify_dropped_file(dir / "drop.jar");
  check_drop(file.size == size, "the size is the file's length");
  check_drop(file.problem.has_value() == (file.kind == archives::DropKind::Unknown), "a problem only with Unknown");
  check_drop(!file.icon || file.icon->size() <= archives::kMaxIconBytes, "icons are capped");
  const auto meta = archives::read_embedded_metadata(dir / "drop.jar");
  check_drop(!meta.icon || meta.icon->size() <= archives::kMaxIconBytes, "embedded icons are capped");
  (void)archives::read_mods_toml_table(input);
  (void)archives::read_mcmod_info(input);
  (void)archives::manifest_attribute(input, "Implementation-Version");
  return 0;
}
