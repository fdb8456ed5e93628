// What the readers of `legacy_words.h` share between their files: the letters and signs of each
// script, and the readings of the scripts written with marks (Hebrew points, Thai vowel and tone
// marks, Vietnamese tones). Pure; for the old-text decoder's own files only.
#pragma once

#include <vector>

#include "core/content/archives/legacy_words.h"

namespace launcher_core::content::archives::legacy_words::detail {

inline bool in(char32_t cp, char32_t first, char32_t last) { return cp >= first && cp <= last; }
inline bool is_ascii_letter(char32_t cp) { return in(cp, 'A', 'Z') || in(cp, 'a', 'z'); }
// A letter of the script a reading may hold, and a sign its text uses.
bool is_letter(Script s, char32_t cp);
bool is_mark(Script s, char32_t cp);

// Whether every sign beyond ASCII that touches a letter is punctuation that may, each quote
// paired, each sign that ends a word after a word.
bool signs_apart(Script s, const std::vector<Char>& c);
bool quotes_paired(Script s, const std::vector<Char>& c);
bool signs_after_words(Script s, const std::vector<Char>& c);
// The readings of Hebrew, Thai and Vietnamese text (`legacy_words_marked.cpp`).
bool hebrew_words(const std::vector<Char>& c, Reading& r);
bool thai_words(const std::vector<Char>& c, Reading& r);
bool vietnamese_words(const std::vector<Char>& c, Reading& r);

}  // namespace launcher_core::content::archives::legacy_words::detail
