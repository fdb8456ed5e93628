/*
 * Judges whether bytes that decode as UTF-8 were meant as UTF-8 or are a two-byte legacy encoding
 * that happens to fit. The functions share no state and each walks the bytes with U8_NEXT, which
 * gives a negative code point for an ill-formed sequence. The shape and script checks work on code
 * points alone, while words_of_their_script hands each text to legacy_words::judge, the same test
 * the legacy readings must pass.
 */
#include "core/content/archives/legacy_utf8.h"

#include <unicode/uchar.h>
#include <unicode/uscript.h>
#include <unicode/utf8.h>

#include <algorithm>
#include <optional>

namespace launcher_core::content::archives::legacy_utf8 {

bool plainly_utf8(std::string_view s) {
  size_t valid = 0, invalid = 0;
  for (int32_t i = 0, n = static_cast<int32_t>(s.size()); i < n;) {
    if (static_cast<unsigned char>(s[static_cast<size_t>(i)]) < 0x80) {
      ++i;
      continue;
    }
    UChar32 cp = 0;
    U8_NEXT(s.data(), i, n, cp);
    ++(cp < 0 ? invalid : valid);
  }
  // One bad sequence needs four good ones and two need eight; plain ASCII has none and gives
  // false.
  return valid >= 2 && valid >= 4 * invalid;
}

Utf8Shape utf8_shape(std::string_view s) {
  Utf8Shape shape;
  bool han = false, other = false;
  size_t run = 0;
  for (int32_t i = 0, n = static_cast<int32_t>(s.size()); i < n;) {
    const int32_t from = i;
    UChar32 cp = 0;
    U8_NEXT(s.data(), i, n, cp);
    // ASCII letters and invalid bytes end the run too, so "naïve" counts as 1.
    run = cp >= 0x80 && u_isalpha(cp) ? run + 1 : 0;
    shape.longest_word = std::max(shape.longest_word, run);
    // Also skips invalid bytes, whose code point is negative.
    if (cp < 0x80) continue;
    shape.wide = shape.wide || i - from >= 3;
    if (cp == 0xA7 && i < n && legacy_words::is_format_code(static_cast<unsigned char>(s[static_cast<size_t>(i)])))
      ++shape.format_codes;
    if (u_isalpha(cp)) ++shape.letters;
    // The Latin-1 signs ("§" of a formatting code) say nothing of GBK.
    if (cp < 0xC0 && i - from == 2) continue;
    // "С" is D0 A1 and fits a GB2312 pair; "Р" is D0 A0 and does not, and one such character is
    // enough to clear han_pairs.
    if (i - from == 2 && static_cast<unsigned char>(s[static_cast<size_t>(from + 1)]) >= 0xA1) han = true;
    else other = true;
  }
  shape.han_pairs = han && !other;
  return shape;
}

bool one_script_words(std::string_view s, bool ascii_letters) {
  bool latin = false, han = false;
  UScriptCode other = USCRIPT_COMMON;
  for (int32_t i = 0, n = static_cast<int32_t>(s.size()); i < n;) {
    UChar32 cp = 0;
    U8_NEXT(s.data(), i, n, cp);
    const bool ascii_letter = (cp >= 'A' && cp <= 'Z') || (cp >= 'a' && cp <= 'z');
    // Skipped without ending the word: "ДomÉ" is still one word of two scripts and fails.
    if (ascii_letter && !ascii_letters) continue;
    // Combining marks stay inside the word; digits, spaces, signs and invalid bytes end it and
    // clear what was seen.
    if (!ascii_letter &&
        (cp < 0x80 || !(u_isalpha(cp) || u_getCombiningClass(cp) > 0 || u_charType(cp) == U_NON_SPACING_MARK))) {
      latin = han = false;
      other = USCRIPT_COMMON;
      continue;
    }
    UErrorCode status = U_ZERO_ERROR;
    UScriptCode script = uscript_getScript(cp, &status);
    if (script == USCRIPT_HIRAGANA || script == USCRIPT_KATAKANA || script == USCRIPT_HANGUL) script = USCRIPT_HAN;
    if (script == USCRIPT_COMMON || script == USCRIPT_INHERITED) continue;
    if (script == USCRIPT_LATIN) latin = true;
    else if (script == USCRIPT_HAN) han = true;
    else if (other != USCRIPT_COMMON && other != script) return false;
    else other = script;
    // Tested after every letter, so the mix is caught whichever script comes first.
    if (other != USCRIPT_COMMON && (latin || han)) return false;
  }
  return true;
}

// The first pass settles the one script of the whole sample, the second judges each line by it.
Words words_of_their_script(std::string_view s) {
  std::optional<legacy_words::Script> script;
  for (int32_t i = 0, n = static_cast<int32_t>(s.size()); i < n;) {
    UChar32 cp = 0;
    U8_NEXT(s.data(), i, n, cp);
    if (cp < 0) return Words::Unjudged;
    if (cp < 0x80 || !u_isalpha(cp)) continue;
    UErrorCode status = U_ZERO_ERROR;
    legacy_words::Script own;
    switch (uscript_getScript(cp, &status)) {
      case USCRIPT_LATIN: own = legacy_words::Script::Latin; break;
      case USCRIPT_CYRILLIC: own = legacy_words::Script::Cyrillic; break;
      case USCRIPT_GREEK: own = legacy_words::Script::Greek; break;
      case USCRIPT_HEBREW: own = legacy_words::Script::Hebrew; break;
      default: return Words::Unjudged;
    }
    if (script && *script != own) return Words::Unjudged;
    script = own;
  }
  if (!script) return Words::Unjudged;
  // Each text on its own: a name and its description may be of two languages of one script
  // ("Żelazo", "Fügt Eisen hinzu"). ASCII letters are words of their own beside Cyrillic, Greek or
  // Hebrew ("MineДом").
  for (size_t from = 0; from < s.size();) {
    // Texts are parted by newlines, as sample_of joins them; the last one ends at the end of the
    // sample.
    const size_t end = std::min(s.find('\n', from), s.size());
    const std::string_view text = s.substr(from, end - from);
    from = end + 1;
    // A text all in ASCII shows nothing of the script, so it does not count for or against it.
    if (std::all_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; })) continue;
    std::vector<legacy_words::Char> chars = chars_of_utf8(text);
    // "MineДом" is judged as four spaces and "Дом". Latin keeps its ASCII letters, since they are
    // part of its words.
    if (*script != legacy_words::Script::Latin)
      for (auto& c : chars)
        if ((c.cp >= 'A' && c.cp <= 'Z') || (c.cp >= 'a' && c.cp <= 'z')) c = {' ', ' ', 0};
    // One text that fails decides for the whole sample.
    if (!legacy_words::judge(*script, chars, std::string(text))) return Words::Wrong;
  }
  return Words::Right;
}

std::vector<legacy_words::Char> chars_of_utf8(std::string_view s) {
  std::vector<legacy_words::Char> out;
  for (int32_t i = 0, n = static_cast<int32_t>(s.size()); i < n;) {
    const auto lead = static_cast<unsigned char>(s[static_cast<size_t>(i)]);
    UChar32 cp = 0;
    U8_NEXT(s.data(), i, n, cp);
    // The trail byte stays 0, as in decode() for a character that is not two bytes of a legacy
    // encoding.
    out.push_back({cp < 0 ? char32_t{0xFFFD} : static_cast<char32_t>(cp), lead, 0});
  }
  return out;
}

}  // namespace launcher_core::content::archives::legacy_utf8
