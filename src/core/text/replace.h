// Plain text replacement: every occurrence of `from` in `text` becomes `to`, left to right,
// without looking at the replaced text again. An empty `from` changes nothing.
#pragma once

#include <string>
#include <string_view>

namespace launcher_core::text {

inline std::string replace_all(std::string_view text, std::string_view from, std::string_view to) {
  if (from.empty()) return std::string(text);
  std::string out;
  size_t pos = 0;
  for (size_t hit; (hit = text.find(from, pos)) != std::string_view::npos; pos = hit + from.size()) {
    out.append(text.substr(pos, hit - pos));
    out.append(to);
  }
  out.append(text.substr(pos));
  return out;
}

}  // namespace launcher_core::text
