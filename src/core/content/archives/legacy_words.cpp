#include "core/content/archives/legacy_words.h"

#include <unicode/uchar.h>
#include <unicode/uscript.h>

#include <algorithm>
#include <set>
#include <string_view>

namespace launcher_core::content::archives::legacy_words {

namespace {

bool in(char32_t cp, char32_t first, char32_t last) { return cp >= first && cp <= last; }
bool is_ascii_letter(char32_t cp) { return in(cp, 'A', 'Z') || in(cp, 'a', 'z'); }
bool is_han(char32_t cp) {
  UErrorCode status = U_ZERO_ERROR;
  return uscript_getScript(static_cast<UChar32>(cp), &status) == USCRIPT_HAN && U_SUCCESS(status);
}
bool is_kana(char32_t cp) { return in(cp, 0x3041, 0x309F) || in(cp, 0x30A0, 0x30FF); }
bool is_hangul(char32_t cp) { return in(cp, 0xAC00, 0xD7A3); }

bool european(Script s) { return s == Script::Latin || s == Script::Cyrillic || s == Script::Greek; }

// The letters of each script a reading may hold: Latin letters with their marks (not the florin
// sign), the Cyrillic of Russian, Ukrainian and Belarusian, monotonic Greek, Han, Hangul syllables,
// Han and full-width kana.
bool is_letter(Script s, char32_t cp) {
  switch (s) {
    case Script::Latin:
      return ((in(cp, 0xC0, 0x24F) && cp != 0xD7 && cp != 0xF7 && cp != 0x192) || in(cp, 0x1E00, 0x1EFF)) &&
             u_isalpha(static_cast<UChar32>(cp));
    case Script::Cyrillic:
      return in(cp, 0x410, 0x44F) || cp == 0x401 || cp == 0x451 || cp == 0x406 || cp == 0x456 || cp == 0x407 ||
             cp == 0x457 || cp == 0x404 || cp == 0x454 || cp == 0x490 || cp == 0x491 || cp == 0x40E || cp == 0x45E;
    case Script::Greek:
      return cp == 0x386 || in(cp, 0x388, 0x38A) || cp == 0x38C || in(cp, 0x38E, 0x3A1) || in(cp, 0x3A3, 0x3CE);
    case Script::Gbk:
    case Script::Big5: return is_han(cp);
    case Script::Hangul: return is_hangul(cp);
    case Script::Japanese: return is_han(cp) || is_kana(cp);
  }
  return false;
}

// Punctuation and signs text of the script uses: for European text the Latin-1 signs, quotes,
// dashes, the ellipsis, the euro, numero and trade mark; for East Asian text CJK and full-width
// punctuation and the few general marks such text uses.
bool is_mark(Script s, char32_t cp) {
  if (european(s))
    return in(cp, 0xA0, 0xBF) || cp == 0xD7 || cp == 0xF7 || in(cp, 0x2010, 0x2044) || cp == 0x20AC ||
           cp == 0x2116 || cp == 0x2122 || cp == 0x384 || cp == 0x385;
  return in(cp, 0x3000, 0x303F) || in(cp, 0xFF01, 0xFF5E) || in(cp, 0x2010, 0x2027) || in(cp, 0x2030, 0x2033) ||
         cp == 0xA7 || cp == 0xB7;
}

bool is_vowel(Script s, char32_t lower) {
  static constexpr std::u32string_view kCyrillic = U"аеёиоуыэюяіїєў";
  static constexpr std::u32string_view kGreek = U"αεηιουωάέήίόύώϊϋΐΰ";
  return (s == Script::Cyrillic ? kCyrillic : kGreek).find(lower) != std::u32string_view::npos;
}
bool has_tonos(char32_t cp) {
  static constexpr std::u32string_view kTonos = U"άέήίόύώΐΰΆΈΉΊΌΎΏ";
  return kTonos.find(cp) != std::u32string_view::npos;
}

// The letters beyond ASCII of the European languages written in Windows-1252, -1250 and
// ISO-8859-2: one text is of one of them.
constexpr std::u32string_view kLanguages[] = {
    U"àâæçéèêëîïôœùûüÿ",  // French
    U"äöüß",              // German
    U"áéíñóúü",           // Spanish
    U"áâãàçéêíóôõú",      // Portuguese
    U"àèéìíîòóùú",        // Italian
    U"àçèéíïòóúü",        // Catalan
    U"áéèëíïóöúü",        // Dutch
    U"æøåéó",             // Danish, Norwegian
    U"åäöé",              // Swedish
    U"åäöšž",             // Finnish
    U"áðéíóúýþæö",        // Icelandic
    U"áðíóúýæø",          // Faroese
    U"ąćęłńóśźż",         // Polish
    U"áčďéěíňóřšťúůýž",   // Czech
    U"áäčďéíľňóôšťúýž",   // Slovak (not its rare "ŕ" and "ĺ": they are French "à", Nordic "å")
    U"áéíóöőúüű",         // Hungarian
    U"čćđšž",             // Slovene, Croatian
    U"ăâîșțşţ",           // Romanian
    U"çë",                // Albanian
    U"äõöüšž",            // Estonian
};

char32_t lower(char32_t cp) { return static_cast<char32_t>(u_tolower(static_cast<UChar32>(cp))); }
bool upper(char32_t cp) { return u_isupper(static_cast<UChar32>(cp)); }

// Whether the letters of one Cyrillic or Greek word follow each other as in the language: no
// long runs of consonants; in Russian, Ukrainian and Belarusian no word begins with a sign or
// "ы", and no sign follows a vowel; in Greek the diaeresis stands only after a vowel, and a lower
// case word of two syllables or more carries its one accent.
bool sounds_right(Script s, const std::vector<Char>& c, size_t from, size_t end) {
  size_t consonants = 0, syllables = 0, tonos = 0;
  bool lower_case = false, after_vowel = false;
  for (size_t k = from; k < end; ++k) {
    const char32_t cp = lower(c[k].cp);
    const bool vowel = is_vowel(s, cp);
    if (s == Script::Cyrillic) {
      const bool sign = cp == U'ь' || cp == U'ъ';
      if ((k == from && (sign || cp == U'ы')) || (sign && after_vowel)) return false;
    } else {
      if ((cp == U'ϊ' || cp == U'ϋ' || cp == U'ΐ' || cp == U'ΰ') && !after_vowel) return false;
      if (has_tonos(c[k].cp)) ++tonos;
    }
    lower_case = lower_case || !upper(c[k].cp);
    if (vowel && !after_vowel) ++syllables;
    consonants = vowel ? 0 : consonants + 1;
    if (consonants > (s == Script::Greek ? 3u : 4u)) return false;
    after_vowel = vowel;
  }
  return s != Script::Greek || !lower_case || syllables < 2 || tonos == 1;
}

// A European reading: every sign outside words, words of one script, cased as words are.
bool european_words(Script s, const std::vector<Char>& c, Reading& r) {
  auto letter = [&](size_t i) { return i < c.size() && (is_ascii_letter(c[i].cp) || is_letter(s, c[i].cp)); };
  std::set<char32_t> used;
  bool long_word = false;
  for (size_t i = 0; i < c.size(); ++i) {
    const char32_t cp = c[i].cp;
    if (cp < 0x80) continue;
    if (!is_letter(s, cp)) {
      if (!is_mark(s, cp)) return false;
      // A sign inside a word is no sign (an apostrophe is).
      if (i > 0 && letter(i - 1) && letter(i + 1) && cp != 0x2019) return false;
    }
  }
  for (size_t i = 0; i < c.size();) {
    if (!letter(i)) {
      ++i;
      continue;
    }
    size_t end = i;
    while (letter(end) || (s == Script::Latin && end > i && end < c.size() && c[end].cp == 0x2019 && letter(end + 1))) ++end;
    size_t ascii = 0, own = 0, vowels = 0, tonos = 0;
    bool saw_lower = false;
    for (size_t k = i; k < end; ++k) {
      const char32_t cp = c[k].cp;
      if (cp == 0x2019) continue;
      if (is_ascii_letter(cp)) {
        ++ascii;
        saw_lower = saw_lower || in(cp, 'a', 'z');
        continue;
      }
      ++own;
      ++r.letters;
      if (upper(cp) && saw_lower) return false;
      saw_lower = saw_lower || !upper(cp);
      if (s != Script::Latin && k >= i + 2 && upper(c[i].cp) && upper(c[i + 1].cp) && !upper(cp)) return false;
      used.insert(lower(cp));
      if (s != Script::Latin && is_vowel(s, lower(cp))) ++vowels;
      if (has_tonos(cp)) ++tonos;
      if (s == Script::Greek && ((cp == 0x3C3 && k + 1 == end) || (cp == 0x3C2 && k + 1 != end))) return false;
    }
    if (s != Script::Latin && own > 0) {
      if (ascii > 0 || (own >= 2 && vowels == 0) || tonos > 1 || !sounds_right(s, c, i, end)) return false;
      long_word = long_word || own >= 2;
    }
    i = end;
  }
  if (s != Script::Latin) return long_word;
  // Latin letters beyond ASCII come one to three at a time, beside ASCII letters (a lone accented
  // letter may be a word of its own), and all of one language.
  for (size_t i = 0; i < c.size();) {
    if (c[i].cp < 0x80) {
      ++i;
      continue;
    }
    size_t end = i, letters = 0;
    for (; end < c.size() && c[end].cp >= 0x80; ++end)
      if (is_letter(s, c[end].cp)) ++letters;
    if (end - i > 3) return false;
    const bool before = i > 0 && is_ascii_letter(c[i - 1].cp), after = end < c.size() && is_ascii_letter(c[end].cp);
    if (letters > 1 && !before && !after) return false;
    if (letters == 0 && end - i > 1) return false;  // signs come one at a time
    if (letters >= 2 && !(before && after)) r.loose_latin = true;
    i = end;
  }
  return std::any_of(std::begin(kLanguages), std::end(kLanguages), [&](std::u32string_view language) {
    return std::all_of(used.begin(), used.end(), [&](char32_t cp) { return language.find(cp) != std::u32string_view::npos; });
  });
}

// An East Asian reading: letters and signs of its script only, no letter inside an ASCII word, and
// the common characters of its encoding far ahead of the rare ones.
bool east_asian_words(Script s, const std::vector<Char>& c, Reading& r) {
  size_t common = 0, rare = 0, kana = 0, letters = 0;
  for (size_t i = 0; i < c.size(); ++i) {
    const char32_t cp = c[i].cp;
    if (cp < 0x80) continue;
    if (!is_letter(s, cp)) {
      if (!is_mark(s, cp)) return false;
      continue;
    }
    ++letters;
    ++r.letters;
    if (i > 0 && i + 1 < c.size() && is_ascii_letter(c[i - 1].cp) && is_ascii_letter(c[i + 1].cp)) return false;
    if (is_kana(cp)) ++kana;
    const unsigned code = static_cast<unsigned>(c[i].lead) << 8 | c[i].trail;
    if (s == Script::Gbk) ++(c[i].lead >= 0xB0 && c[i].lead <= 0xD7 && c[i].trail >= 0xA1 ? common : rare);
    if (s == Script::Big5) ++(code >= 0xA440 && code <= 0xC67E ? common : rare);
    if (is_hangul(cp) && i >= 2 && c[i - 1].cp == ' ' && is_hangul(c[i - 2].cp)) ++r.hangul_breaks;
  }
  if (s == Script::Gbk && rare * 3 > common) return false;
  if (s == Script::Big5 && rare * 4 > common) return false;
  if (s == Script::Japanese && letters > 0 && kana == 0) return false;
  return true;
}

bool east_asian(Script s) { return !european(s); }

}  // namespace

std::optional<Reading> judge(Script script, const std::vector<Char>& chars, std::string utf8) {
  Reading r{script, std::move(utf8)};
  // A formatting code is no part of the words it stands before ("§cМоды"): the game shows none.
  static constexpr std::u32string_view kCodes = U"0123456789abcdefklmnorABCDEFKLMNOR";
  std::vector<Char> shown = chars;
  for (size_t i = 0; i + 1 < shown.size(); ++i) {
    if (shown[i].cp != 0xA7 || kCodes.find(shown[i + 1].cp) == std::u32string_view::npos) continue;
    ++r.format_codes;
    shown[i] = shown[i + 1] = Char{' ', ' ', 0};
  }
  if (!(european(script) ? european_words(script, shown, r) : east_asian_words(script, shown, r))) return std::nullopt;
  return r;
}

std::optional<size_t> choose(const std::vector<Reading>& readings) {
  std::vector<size_t> left(readings.size());
  for (size_t i = 0; i < left.size(); ++i) left[i] = i;
  auto drop = [&](auto&& pred) {
    std::vector<size_t> kept;
    for (size_t i : left)
      if (!pred(readings[i])) kept.push_back(i);
    if (!kept.empty()) left = std::move(kept);
  };
  size_t codes = 0;
  for (size_t i : left) codes = std::max(codes, readings[i].format_codes);
  drop([&](const Reading& r) { return r.format_codes < codes; });
  // Russian words read as Greek letters pass its rules now and then; Greek text read as Cyrillic
  // letters almost never does (its vowels are consonants there).
  if (std::any_of(left.begin(), left.end(), [&](size_t i) { return readings[i].script == Script::Cyrillic; }))
    drop([](const Reading& r) { return r.script == Script::Greek; });
  if (std::any_of(left.begin(), left.end(), [&](size_t i) { return readings[i].hangul_breaks >= 2; }))
    drop([](const Reading& r) { return r.script == Script::Gbk || r.script == Script::Big5 || r.script == Script::Japanese; });
  const bool latin = std::any_of(left.begin(), left.end(), [&](size_t i) { return readings[i].script == Script::Latin; });
  const bool asian = std::any_of(left.begin(), left.end(), [&](size_t i) { return east_asian(readings[i].script); });
  if (latin && asian) {
    const bool loose = std::all_of(left.begin(), left.end(), [&](size_t i) {
      return readings[i].script != Script::Latin || readings[i].loose_latin || readings[i].letters == 0;
    });
    const bool asian_letters = std::any_of(left.begin(), left.end(), [&](size_t i) {
      return east_asian(readings[i].script) && readings[i].letters > 0;
    });
    if (loose && asian_letters) drop([](const Reading& r) { return r.script == Script::Latin; });
    else if (!loose) drop([](const Reading& r) { return east_asian(r.script); });
  }
  if (left.empty()) return std::nullopt;
  for (size_t i : left)
    if (readings[i].utf8 != readings[left.front()].utf8) return std::nullopt;
  return left.front();
}

}  // namespace launcher_core::content::archives::legacy_words
