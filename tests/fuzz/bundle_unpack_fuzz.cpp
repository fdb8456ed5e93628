// Fuzz target for bundles: any bytes as an archive either unpack below the destination or fail
// with one of the bundle errors; nothing is ever written beside it.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "core/content/archives/bundle.h"
#include "support/temp_dir.h"

namespace {

void check_bundle(bool condition, const char* what) {
  if (condition) return;
  std::fprintf(stderr, "bundle_unpack_fuzz: %s\n", what);
  std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  namespace archives = launcher_core::content::archives;
  orvi_test::TempDir dir;
  orvi_test::write_file(dir / "in.zip", std::string(reinterpret_cast<const char*>(data), size));
  auto got = archives::unpack_bundle(dir / "in.zip", dir / "out", {200'000, 1 << 20});
  if (got) {
    for (const auto& item : got->items)
      check_bundle(item.string().starts_with((dir / "out/").string()), "every item lies below the destination");
  }
  std::error_code ec;
  size_t beside = 0;
  for (const auto& e : std::filesystem::directory_iterator(dir.path(), ec)) beside += e.path().filename() != "in.zip" && e.path().filename() != "out";
  check_bundle(beside == 0, "nothing is written beside the destination");
  return 0;
}
