/*
 * Checks UTF-8 by hand and leaves the White_Space property and the lower-case mapping to ICU.
 * valid_sequence is the shared decoder: trimming, counting, the validity check and the lossy
 * conversion step through the text by the length it returns, and each decides for itself what a 0
 * means. The trim functions return views into the caller's buffer, which must outlive them.
 */
#include "core/text/unicode.h"

#include <unicode/locid.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>

namespace launcher_core::text {
namespace {

// Length of the valid UTF-8 sequence at `i`, or 0 when it is invalid. On 0, `maximal` holds the
// length of the maximal subpart to replace by one U+FFFD (at least 1).
size_t valid_sequence(std::string_view s, size_t i, size_t& maximal, char32_t* out = nullptr) {
  auto b = [&](size_t k) { return static_cast<unsigned char>(s[k]); };
  unsigned char c = b(i);
  maximal = 1;
  if (c < 0x80) {
    if (out) *out = c;
    return 1;
  }
  size_t len;
  // Range of the second byte only; later bytes use 80 to BF. E0 and F0 raise the lower bound to
  // shut out overlong forms, ED lowers the upper bound to shut out surrogates, and F4 to stop at
  // U+10FFFF.
  unsigned char lo = 0x80, hi = 0xBF;
  char32_t cp;
  if (c >= 0xC2 && c <= 0xDF) { len = 2; cp = c & 0x1F; }
  else if (c >= 0xE0 && c <= 0xEF) {
    len = 3; cp = c & 0x0F;
    if (c == 0xE0) lo = 0xA0;
    if (c == 0xED) hi = 0x9F;
  } else if (c >= 0xF0 && c <= 0xF4) {
    len = 4; cp = c & 0x07;
    if (c == 0xF0) lo = 0x90;
    if (c == 0xF4) hi = 0x8F;
  } else {
    return 0;
  }
  for (size_t k = 1; k < len; ++k) {
    if (i + k >= s.size()) return 0;
    unsigned char d = b(i + k);
    unsigned char l = k == 1 ? lo : 0x80, h = k == 1 ? hi : 0xBF;
    if (d < l || d > h) return 0;
    cp = (cp << 6) | (d & 0x3F);
    // Grows only once a byte is accepted. E2 82 41 fails at the third byte with maximal 2, so E2
    // 82 becomes one U+FFFD and 41 is read afresh.
    maximal = k + 1;
  }
  if (out) *out = cp;
  return len;
}

}  // namespace

bool is_white_space(char32_t c) { return u_hasBinaryProperty(static_cast<UChar32>(c), UCHAR_WHITE_SPACE); }

std::string to_lower_full(std::string_view utf8) {
  icu::UnicodeString u = icu::UnicodeString::fromUTF8(icu::StringPiece(utf8.data(), static_cast<int32_t>(utf8.size())));
  u.toLower(icu::Locale::getRoot());
  std::string out;
  u.toUTF8String(out);
  return out;
}

std::string_view trim_start(std::string_view s) {
  size_t i = 0;
  while (i < s.size()) {
    size_t maximal;
    char32_t cp;
    size_t n = valid_sequence(s, i, maximal, &cp);
    if (n == 0 || !is_white_space(cp)) break;
    i += n;
  }
  return s.substr(i);
}

std::string_view trim_end(std::string_view s) {
  size_t end = s.size();
  while (end > 0) {
    // Steps back over at most three continuation bytes to find where the last character may begin.
    size_t start = end - 1;
    while (start > 0 && end - start < 4 && (static_cast<unsigned char>(s[start]) & 0xC0) == 0x80) --start;
    size_t maximal;
    char32_t cp;
    size_t n = valid_sequence(s, start, maximal, &cp);
    // The sequence must fill the whole stretch up to end. For 20 80, start reaches the blank but n
    // is 1 and the stretch is 2, so the blank stays.
    if (n != end - start || !is_white_space(cp)) break;
    end = start;
  }
  return s.substr(0, end);
}

std::string_view trim(std::string_view s) { return trim_end(trim_start(s)); }

size_t count_chars(std::string_view s) {
  size_t i = 0, n = 0;
  while (i < s.size()) {
    size_t maximal;
    size_t len = valid_sequence(s, i, maximal);
    i += len ? len : 1;
    ++n;
  }
  return n;
}

bool is_valid_utf8(std::string_view s) {
  size_t i = 0;
  while (i < s.size()) {
    size_t maximal;
    size_t len = valid_sequence(s, i, maximal);
    if (len == 0) return false;
    i += len;
  }
  return true;
}

std::string from_utf8_lossy(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  size_t i = 0;
  size_t run = 0;  // where the stretch of valid sequences being passed over began
  while (i < s.size()) {
    if (static_cast<unsigned char>(s[i]) < 0x80) {
      ++i;
      continue;
    }
    size_t maximal;
    const size_t len = valid_sequence(s, i, maximal);
    if (len) {
      i += len;
      continue;
    }
    // Copies the valid stretch before the bad bytes in one piece.
    out.append(s.substr(run, i - run));
    out.append("\xEF\xBF\xBD");
    i += maximal;
    run = i;
  }
  out.append(s.substr(run));
  return out;
}

}  // namespace launcher_core::text
