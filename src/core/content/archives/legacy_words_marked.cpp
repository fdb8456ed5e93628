// The readings of the scripts the old-text decoder reads with their marks: Hebrew with its points,
// Thai with its vowel and tone marks, Vietnamese with its tones; and where every reading's signs
// may stand beside letters (`legacy_words.h` says the rules).
#include <algorithm>
#include <string_view>

#include "core/content/archives/legacy_words_detail.h"

namespace launcher_core::content::archives::legacy_words::detail {

namespace {

constexpr std::u32string_view kVietnameseTones = U"\u0300\u0301\u0303\u0309\u0323";
constexpr std::u32string_view kVietnameseVowels = U"aeiouyAEIOUYàáâăèéêìíòóôơùúưýÀÁÂĂÈÉÊÌÍÒÓÔƠÙÚƯÝ";

}  // namespace

// Whether every sign beyond ASCII that touches a letter is punctuation that may (an opening one
// before, a closing one after): a sign glued to a letter is half of a two-byte character.
bool signs_apart(Script s, const std::vector<Char>& c) {
  static constexpr std::u32string_view kOpening = U"\u00A0«“‘„‚‹¡¿";
  static constexpr std::u32string_view kClosing = U"\u00A0»”’›…™®";
  auto letter = [&](size_t i) { return i < c.size() && (is_ascii_letter(c[i].cp) || is_letter(s, c[i].cp)); };
  for (size_t i = 0; i < c.size(); ++i) {
    const char32_t cp = c[i].cp;
    if (cp < 0x80 || is_letter(s, cp) || (s == Script::Hebrew && in(cp, 0x5B0, 0x5C7))) continue;
    if (s == Script::Vietnamese && kVietnameseTones.find(cp) != std::u32string_view::npos) continue;
    if (letter(i + 1) && kOpening.find(cp) == std::u32string_view::npos) return false;
    if (i > 0 && letter(i - 1) && kClosing.find(cp) == std::u32string_view::npos) return false;
  }
  return quotes_paired(s, c) && signs_after_words(s, c);
}

// A quote is closed after it opens, and a closing one opened before it (an apostrophe follows a
// letter): "‘D", "’l", "‹Ơ" are a two-byte character's halves.
bool quotes_paired(Script s, const std::vector<Char>& c) {
  auto any_of_in = [&](size_t from, size_t to, std::u32string_view which) {
    return std::any_of(c.begin() + static_cast<std::ptrdiff_t>(from), c.begin() + static_cast<std::ptrdiff_t>(to),
                       [&](const Char& x) { return which.find(x.cp) != std::u32string_view::npos; });
  };
  auto letter = [&](size_t i) { return i < c.size() && (is_ascii_letter(c[i].cp) || is_letter(s, c[i].cp)); };
  auto after_letter = [&](size_t i) { return i > 0 && letter(i - 1); };
  // "’" closes a quote at a word's end; inside a word it is an apostrophe, after a letter beyond
  // ASCII not before an ASCII one ("Ťá’m" is two Shift_JIS characters).
  size_t last_close = 0;  // one past the last "’" that closes
  for (size_t k = 0; k < c.size(); ++k)
    if (c[k].cp == 0x2019 && !letter(k + 1)) last_close = k + 1;
  auto closes_later = [&](size_t i) { return last_close > i + 1; };
  for (size_t i = 0; i < c.size(); ++i) {
    const char32_t cp = c[i].cp;
    if (cp == 0x2019 && i > 0 && c[i - 1].cp >= 0x80 && letter(i - 1) && i + 1 < c.size() && is_ascii_letter(c[i + 1].cp))
      return false;
    if ((cp == 0x201C && !any_of_in(i + 1, c.size(), U"\u201D")) || (cp == 0xAB && !any_of_in(i + 1, c.size(), U"\u00BB")) ||
        (cp == 0x201E && !any_of_in(i + 1, c.size(), U"\u201C\u201D")) ||
        (cp == 0x201A && !any_of_in(i + 1, c.size(), U"\u2018\u2019")) ||
        (cp == 0x2018 && !closes_later(i) && !any_of_in(0, i, U"\u201A")) ||
        (cp == 0x2019 && !after_letter(i) && !any_of_in(0, i, U"\u2018\u201A")) ||
        (cp == 0x2039 && !any_of_in(i + 1, c.size(), U"\u203A")) || (cp == 0x203A && !any_of_in(0, i, U"\u2039")) ||
        (cp == 0x201D && !any_of_in(0, i, U"\u201C\u201E")) || (cp == 0xBB && !any_of_in(0, c.size(), U"\u00AB")))
      return false;
  }
  return true;
}

// The signs that end a word ("…", "™", "®") follow one of two letters or more: "Š®", "Ť…" are a
// Shift_JIS character's two bytes.
bool signs_after_words(Script s, const std::vector<Char>& c) {
  auto letter = [&](size_t i) { return is_ascii_letter(c[i].cp) || is_letter(s, c[i].cp); };
  for (size_t i = 1; i < c.size(); ++i)
    if (std::u32string_view(U"\u2026\u2122\u00AE").find(c[i].cp) != std::u32string_view::npos && letter(i - 1) &&
        !(i >= 2 && letter(i - 2)))
      return false;
  return true;
}

// A Hebrew reading: words of Hebrew letters (points only after one), the five final forms last in
// a word and only there, no letter beside an ASCII one, a word of two letters or more.
bool hebrew_words(const std::vector<Char>& c, Reading& r) {
  static constexpr std::u32string_view kFinal = U"\u05DA\u05DD\u05DF\u05E3\u05E5";
  static constexpr std::u32string_view kNotFinal = U"\u05DB\u05DE\u05E0\u05E4\u05E6";
  auto letter = [&](size_t i) { return i < c.size() && is_letter(Script::Hebrew, c[i].cp); };
  auto point = [&](size_t i) { return i < c.size() && in(c[i].cp, 0x5B0, 0x5C7); };
  bool long_word = false;
  for (size_t i = 0; i < c.size();) {
    const char32_t cp = c[i].cp;
    if (cp < 0x80) {
      ++i;
      continue;
    }
    if (!letter(i)) {
      if (point(i) || !is_mark(Script::Latin, cp)) return false;
      ++i;
      continue;
    }
    if (i > 0 && is_ascii_letter(c[i - 1].cp)) return false;
    size_t end = i, count = 0;
    for (; letter(end) || (end > i && point(end)); ++end) {
      if (!letter(end)) continue;
      ++count;
      ++r.letters;
      const bool last = !letter(end + 1) && !(point(end + 1) && letter(end + 2));
      if (kFinal.find(c[end].cp) != std::u32string_view::npos && !last) return false;
      if (kNotFinal.find(c[end].cp) != std::u32string_view::npos && last && count > 1) return false;
    }
    if (end < c.size() && is_ascii_letter(c[end].cp)) return false;
    long_word = long_word || count >= 2;
    i = end;
  }
  return long_word;
}

// A Thai reading: Thai letters with their vowel and tone marks where Thai puts them (a mark after
// a consonant, a leading vowel before one), no letter beside an ASCII one.
bool thai_words(const std::vector<Char>& c, Reading& r) {
  auto consonant = [](char32_t cp) { return in(cp, 0xE01, 0xE2E); };
  auto above = [](char32_t cp) { return cp == 0xE31 || in(cp, 0xE34, 0xE3A) || in(cp, 0xE47, 0xE4E); };
  auto leading = [](char32_t cp) { return in(cp, 0xE40, 0xE44); };
  for (size_t i = 0; i < c.size(); ++i) {
    const char32_t cp = c[i].cp, prev = i > 0 ? c[i - 1].cp : 0, next = i + 1 < c.size() ? c[i + 1].cp : 0;
    if (cp < 0x80) continue;
    if (!is_letter(Script::Thai, cp) && !in(cp, 0xE50, 0xE59)) {
      if (!is_mark(Script::Latin, cp)) return false;
      continue;
    }
    ++r.letters;
    if (is_ascii_letter(prev) || is_ascii_letter(next)) return false;
    // Thai digits stand apart from letters; the Pali and Sanskrit marks and the repetition of a
    // vowel letter are no part of today's words.
    if (in(cp, 0xE50, 0xE59) && (is_letter(Script::Thai, prev) || is_letter(Script::Thai, next))) return false;
    if (cp == 0xE3A || cp == 0xE4E || cp == 0xE4F || (cp == 0xE45 && prev != 0xE24 && prev != 0xE26)) return false;
    if (above(cp) && !(consonant(prev) || (above(prev) && i >= 2 && consonant(c[i - 2].cp)))) return false;
    if (in(cp, 0xE30, 0xE33) && !(consonant(prev) || above(prev))) return false;
    if (cp == 0xE2F && !is_letter(Script::Thai, prev)) return false;  // the abbreviation sign ends a word
    if (leading(cp) && !consonant(next)) return false;
    // One tone mark to a syllable; the third and fourth only over the mid consonants ("ล๋โฟ",
    // "ย๊่ง" are GBK read as Thai).
    const auto tone = [](char32_t t) { return in(t, 0xE48, 0xE4B); };
    if (tone(cp) && tone(prev)) return false;
    if (cp == 0xE4A || cp == 0xE4B) {
      const char32_t base = above(prev) || in(prev, 0xE38, 0xE3A) ? (i >= 2 ? c[i - 2].cp : 0) : prev;
      if (std::u32string_view(U"กจฎฏดตบปอ").find(base) == std::u32string_view::npos) return false;
    }
  }
  // A run of three letters or more writes a vowel or a tone.
  for (size_t i = 0; i < c.size();) {
    size_t end = i, vowels = 0;
    for (; end < c.size() && is_letter(Script::Thai, c[end].cp); ++end)
      if (!consonant(c[end].cp) && c[end].cp != 0xE2F) ++vowels;
    if (end - i >= 3 && vowels == 0) return false;
    i = end == i ? i + 1 : end;
  }
  return r.letters >= 3;
}

// A Vietnamese reading: Latin letters of Vietnamese, each tone mark after a vowel, and something
// only Vietnamese writes so (a tone mark, "ă", "đ", "ơ" or "ư").
bool vietnamese_words(const std::vector<Char>& c, Reading& r) {
  bool own = false;
  for (size_t i = 0; i < c.size(); ++i) {
    const char32_t cp = c[i].cp;
    if (cp < 0x80) continue;
    if (kVietnameseTones.find(cp) != std::u32string_view::npos) {
      if (i == 0 || kVietnameseVowels.find(c[i - 1].cp) == std::u32string_view::npos) return false;
      own = true;
      continue;
    }
    if (!is_letter(Script::Vietnamese, cp)) {
      if (!is_mark(Script::Latin, cp)) return false;
      continue;
    }
    ++r.letters;
    own = own || std::u32string_view(U"ĂăĐđƠơƯư").find(cp) != std::u32string_view::npos;
  }
  // A syllable of two letters beyond ASCII or more holds an ASCII one or begins with "đ" ("Đá"):
  // "ááÚơ", "Úă" are GBK read as Windows-1258.
  for (size_t i = 0; i < c.size();) {
    size_t end = i, high = 0, ascii = 0;
    for (; end < c.size() && (is_letter(Script::Vietnamese, c[end].cp) ||
                              kVietnameseTones.find(c[end].cp) != std::u32string_view::npos);
         ++end)
      if (is_ascii_letter(c[end].cp)) ++ascii;
      else if (is_letter(Script::Vietnamese, c[end].cp)) ++high;
    if (high >= 2 && ascii == 0 && c[i].cp != U'Đ' && c[i].cp != U'đ') return false;
    i = end == i ? i + 1 : end;
  }
  return own;
}

}  // namespace launcher_core::content::archives::legacy_words::detail
