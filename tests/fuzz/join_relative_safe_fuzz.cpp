// Fuzz target of the safe join: whatever the relative text, a success lies inside the base,
// holds no ".." segment, and every appended segment passes the file-name rule.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "core/paths.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  namespace paths = launcher_core::paths;
  const std::filesystem::path base = "/base/dir";
  std::string rel(reinterpret_cast<const char*>(data), size);
  auto r = paths::join_relative_safe(base, rel);
  if (!r) return 0;
  auto rel_part = r->lexically_relative(base);
  if (rel_part.empty() || *rel_part.begin() == "..") std::abort();
  auto it = r->begin();
  for (auto b = base.begin(); b != base.end(); ++b, ++it) {
    if (*it != *b) std::abort();
  }
  size_t segments = 0;
  for (; it != r->end(); ++it, ++segments) {
    if (*it == ".." || *it == "." || it->empty()) std::abort();
    if (!paths::push_safe_segment(it->string())) std::abort();
  }
  if (segments == 0) std::abort();
  return 0;
}
