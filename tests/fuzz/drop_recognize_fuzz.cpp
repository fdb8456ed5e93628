// Fuzz target for dropped bundles: any bytes dropped as a zip give rows whose unpacked copies lie
// in the drop's unpack folder, within the drop's byte budget, and once the rows are let go no
// unpack folder is left behind.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "core/drops/recognize.h"
#include "support/temp_dir.h"

namespace {

void check_drop(bool condition, const char* what) {
  if (condition) return;
  std::fprintf(stderr, "drop_recognize_fuzz: %s\n", what);
  std::abort();
}

uint64_t fuzz_bytes_below(const std::filesystem::path& dir) {
  uint64_t total = 0;
  std::error_code ec;
  for (auto it = std::filesystem::recursive_directory_iterator(dir, ec); !ec && it != std::filesystem::recursive_directory_iterator();
       it.increment(ec))
    if (it->is_regular_file(ec) && !it->is_symlink(ec)) total += it->file_size(ec);
  return total;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  namespace dr = launcher_core::drops;
  orvi_test::TempDir dir;
  orvi_test::write_file(dir / "in.zip", std::string(reinterpret_cast<const char*>(data), size));
  const std::filesystem::path store = dir / "store";
  {
    dr::RecognizeOptions options;
    options.byte_budget = 1 << 20;
    options.deleter = [](std::filesystem::path p) { dr::delete_unpack_folder(p); };
    const auto got = dr::recognize_paths({dir / "in.zip"}, store, options);
    check_drop(!got.entries.empty(), "a dropped path always gives a row or the items of its bundle");
    for (const auto& e : got.entries) {
      if (!e.unpack) continue;
      check_drop(e.file.path.string().starts_with(e.unpack->path().string() + "/"), "unpacked items lie in their folder");
    }
    check_drop(fuzz_bytes_below(store / "tmp/drops") <= (1u << 20), "the drop stays within its byte budget");
  }
  std::error_code ec;
  check_drop(!std::filesystem::exists(store / "tmp/drops", ec) || std::filesystem::is_empty(store / "tmp/drops", ec),
             "no unpack folder outlives the rows");
  return 0;
}
