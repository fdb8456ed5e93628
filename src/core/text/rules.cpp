/*
 * Walks UTF-8 text one character at a time for the settings normalisers. remove_chars and any_char
 * share one loop: decode yields a code point and a length, the caller's predicate judges the code
 * point, and the index moves on by the length, which is at least 1, so the loops end on malformed
 * input too. White space, trimming and counting are handed to the ICU-backed functions of the
 * enclosing namespace.
 */
#include "core/text/rules.h"

#include "core/text/unicode.h"

namespace launcher_core::text::rules {
namespace {

// One character of UTF-8 text: its code point and its length in bytes. A byte that does not start
// a well-formed sequence is one character of its own, with a code point no rule matches.
struct Decoded {
  char32_t cp;
  std::size_t len;
};

// Lies above U+10FFFF, so decode cannot return it for a well-formed sequence.
constexpr char32_t kInvalid = 0xFFFFFFFF;

Decoded decode(std::string_view s, std::size_t i) {
  const auto b0 = static_cast<unsigned char>(s[i]);
  if (b0 < 0x80) return {b0, 1};
  std::size_t len;
  char32_t cp;
  // Smallest code point that needs this many bytes. It exposes overlong forms: C0 AF decodes to
  // 0x2F, which is below 0x80, so C0 is reported as invalid.
  char32_t min;
  if ((b0 & 0xE0) == 0xC0) {
    len = 2, cp = b0 & 0x1F, min = 0x80;
  } else if ((b0 & 0xF0) == 0xE0) {
    len = 3, cp = b0 & 0x0F, min = 0x800;
  } else if ((b0 & 0xF8) == 0xF0) {
    len = 4, cp = b0 & 0x07, min = 0x10000;
  } else {
    return {kInvalid, 1};
  }
  // A sequence cut off by the end of the text uses up its first byte only; the next call starts at
  // the byte after it.
  if (i + len > s.size()) return {kInvalid, 1};
  for (std::size_t k = 1; k < len; ++k) {
    const auto b = static_cast<unsigned char>(s[i + k]);
    if ((b & 0xC0) != 0x80) return {kInvalid, 1};
    cp = (cp << 6) | (b & 0x3F);
  }
  if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return {kInvalid, 1};
  return {cp, len};
}

}  // namespace

// The qualified name is needed: a plain is_white_space would find this function and recurse
// without end.
bool is_white_space(char32_t c) { return launcher_core::text::is_white_space(c); }

bool is_control(char32_t c) { return c <= 0x1F || (c >= 0x7F && c <= 0x9F); }

std::string trim(std::string_view s) { return std::string(launcher_core::text::trim(s)); }

std::string first_chars(std::string_view s, std::size_t n) {
  size_t i = 0;
  size_t chars = 0;
  while (i < s.size() && chars < n) {
    // Takes a first byte and then its continuation bytes, so the cut cannot split a sequence. For
    // C3 A9 31 and n = 1, i stops at 2.
    ++i;
    while (i < s.size() && (static_cast<unsigned char>(s[i]) & 0xC0) == 0x80) ++i;
    ++chars;
  }
  return std::string(s.substr(0, i));
}

std::size_t char_count(std::string_view s) { return launcher_core::text::count_chars(s); }

std::string remove_chars(std::string_view s, bool (*drop)(char32_t)) {
  std::string out;
  out.reserve(s.size());
  for (std::size_t i = 0; i < s.size();) {
    const Decoded d = decode(s, i);
    if (!drop(d.cp)) out.append(s.substr(i, d.len));
    i += d.len;
  }
  return out;
}

std::string line_breaks_to_spaces(std::string_view s) {
  std::string out(s);
  for (char& c : out) {
    // CR LF becomes two spaces, so the length in bytes stays the same.
    if (c == '\r' || c == '\n') c = ' ';
  }
  return out;
}

bool any_char(std::string_view s, bool (*pred)(char32_t)) {
  for (std::size_t i = 0; i < s.size();) {
    const Decoded d = decode(s, i);
    if (pred(d.cp)) return true;
    i += d.len;
  }
  return false;
}

bool iequals_ascii(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    char x = a[i], y = b[i];
    if (x >= 'A' && x <= 'Z') x = static_cast<char>(x - 'A' + 'a');
    if (y >= 'A' && y <= 'Z') y = static_cast<char>(y - 'A' + 'a');
    if (x != y) return false;
  }
  return true;
}

}  // namespace launcher_core::text::rules
