// Fuzz target for world archives: any bytes either install one world folder into saves or fail
// with a world error, and never leave a ".qorn-incoming-" folder or anything outside saves.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "core/content/archives/world.h"
#include "support/temp_dir.h"

namespace {

void check_world(bool condition, const char* what) {
  if (condition) return;
  std::fprintf(stderr, "world_archive_fuzz: %s\n", what);
  std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  namespace archives = launcher_core::content::archives;
  orvi_test::TempDir dir;
  orvi_test::write_file(dir / "in.zip", std::string(reinterpret_cast<const char*>(data), size));
  auto got = archives::install_world_archive(dir / "in.zip", dir / "saves", "t", {}, {200'000, 1 << 20});
  std::error_code ec;
  size_t folders = 0;
  for (const auto& e : std::filesystem::directory_iterator(dir / "saves", ec)) {
    check_world(!e.path().filename().string().starts_with(".qorn-incoming-"), "no temporary folder is left");
    ++folders;
  }
  check_world(folders == (got ? 1u : 0u), "one world on success, none on failure");
  size_t beside = 0;
  for (const auto& e : std::filesystem::directory_iterator(dir.path(), ec))
    beside += e.path().filename() != "in.zip" && e.path().filename() != "saves";
  check_world(beside == 0, "nothing is written outside saves");
  return 0;
}
