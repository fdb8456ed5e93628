// Small text helpers shared by the launch module's files: stepping through UTF-8 one scalar at a
// time (an invalid byte is one character of its own, never white space) and ASCII case.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "core/text/unicode.h"

namespace launcher_core::launch::detail {

inline constexpr char32_t kBadByte = 0xFFFFFFFF;

// The scalar at `i` (advancing `i` past it); kBadByte for an invalid byte (one byte consumed).
inline char32_t next_char(std::string_view s, size_t& i) {
  auto b = static_cast<unsigned char>(s[i]);
  size_t len = b < 0x80 ? 1 : (b >> 5) == 6 ? 2 : (b >> 4) == 14 ? 3 : (b >> 3) == 30 ? 4 : 0;
  if (len == 0 || i + len > s.size()) {
    ++i;
    return len == 1 ? b : kBadByte;
  }
  char32_t cp = len == 1 ? b : len == 2 ? (b & 0x1F) : len == 3 ? (b & 0x0F) : (b & 0x07);
  for (size_t k = 1; k < len; ++k) {
    auto c = static_cast<unsigned char>(s[i + k]);
    if ((c >> 6) != 2) {
      ++i;
      return kBadByte;
    }
    cp = (cp << 6) | (c & 0x3F);
  }
  i += len;
  return cp;
}

inline bool is_space(char32_t c) { return c != kBadByte && text::is_white_space(c); }

// The text without leading Unicode white space.
inline std::string_view skip_space(std::string_view s) {
  size_t i = 0;
  while (i < s.size()) {
    size_t at = i;
    if (!is_space(next_char(s, i))) return s.substr(at);
  }
  return {};
}

inline std::string ascii_lower(std::string_view s) {
  std::string out(s);
  for (auto& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return out;
}

inline bool contains(std::string_view s, std::string_view part) { return s.find(part) != std::string_view::npos; }

}  // namespace launcher_core::launch::detail
