/*
 * Replaces descriptor paths in a text by real ones; the form taking a descriptor gets the name
 * from `display_path` and leaves the text alone when that yields no other path.
 */
#include "core/fs/held_text.h"

#include "core/fs/json_read.h"
#include "core/fs/holds.h"

namespace launcher_core::fs {

std::string named_text(std::string text, const std::string& held, const std::string& named) {
  if (held.empty()) return text;
  for (size_t at = text.find(held); at != std::string::npos; at = text.find(held, at)) {
    const size_t end = at + held.size();
    if (end < text.size() && text[end] >= '0' && text[end] <= '9') {
      at = end;
      continue;
    }
    text.replace(at, held.size(), named);
    // Resumes after the inserted name, so a `named` that contains `held` is not replaced again.
    at += named.size();
  }
  return text;
}

std::string named_text(std::string text, int descriptor) {
  if (descriptor < 0) return text;
  const std::string held = "/proc/self/fd/" + std::to_string(descriptor);
  const std::string named = display_path(held);
  if (named == held || is_descriptor_path(named)) return text;
  return named_text(std::move(text), held, named);
}

}  // namespace launcher_core::fs
