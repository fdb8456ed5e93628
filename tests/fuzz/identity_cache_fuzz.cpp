// Fuzz target for a game directory's identity cache (`.qorn-store/identity.json`): a document
// that reads must write back to bytes that read as the same cache (and writing those again gives
// the same bytes); loading the file never fails and gives the document's cache only for the
// current layout; merging a copy's changes is a no-op when the copy changed nothing, and gives
// the copy itself when the file holds nothing else.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include <unistd.h>

#include "core/content/identity.h"

namespace {

namespace content = launcher_core::content;

void check(bool condition, const char* what) {
  if (condition) return;
  std::fprintf(stderr, "check failed: %s\n", what);
  std::abort();
}

struct IdentitySandbox {
  std::filesystem::path store;
  IdentitySandbox() {
    store = std::filesystem::temp_directory_path() / ("orvi-identity-fuzz-" + std::to_string(::getpid()));
    std::filesystem::create_directories(store);
  }
  ~IdentitySandbox() { std::filesystem::remove_all(store); }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static IdentitySandbox box;
  const std::string text(reinterpret_cast<const char*>(data), size);
  auto cache = content::identity_cache_from_text(text);
  if (cache) {
    const std::string written = content::identity_cache_text(*cache);
    auto again = content::identity_cache_from_text(written);
    check(again.ok() && *again == *cache, "the cache reads back equal");
    check(content::identity_cache_text(*again) == written, "the second write is identical");

    content::IdentityCache current = *cache;
    current.format = 1;
    current.file_reading = content::kIdentityFileReading;
    check(content::merge_identity_changes(*cache, *cache, *cache) == current, "no change merges to nothing");
    check(content::merge_identity_changes({}, *cache, *cache) == current, "merging into itself changes nothing");
  }

  std::ofstream(content::identity_cache_path(box.store), std::ios::binary | std::ios::trunc) << text;
  const auto loaded = content::load_identity_cache(box.store);
  const bool usable = cache && cache->format == 1;
  // A file of an older reading loses what was read from the mod files themselves, to be read again.
  content::IdentityCache expected;
  if (usable) {
    expected = *cache;
    if (expected.file_reading != content::kIdentityFileReading) {
      std::erase_if(expected.by_hash, [](const auto& e) { return e.second.source == content::IdentitySource::File; });
      expected.zh_names.clear();
      expected.file_reading = content::kIdentityFileReading;
    }
  }
  check(loaded == expected, "the file loads as the text reads");
  return 0;
}
