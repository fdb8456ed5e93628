/*
 * Percent-encodes text byte by byte, so a multi-byte UTF-8 character becomes one %XX group per
 * byte.
 */
#include "core/text/url.h"

namespace launcher_core::text {

std::string url_encode(std::string_view text) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  // Worst case: three characters for each byte.
  out.reserve(text.size() * 3);
  for (char ch : text) {
    // Unsigned, so that 0xE9 indexes kHex with 14 and 9.
    unsigned char c = static_cast<unsigned char>(ch);
    bool unreserved = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
                      c == '-' || c == '.' || c == '_' || c == '~';
    if (unreserved) {
      out.push_back(ch);
    } else {
      out.push_back('%');
      out.push_back(kHex[c >> 4]);
      out.push_back(kHex[c & 0xF]);
    }
  }
  return out;
}

}  // namespace launcher_core::text
