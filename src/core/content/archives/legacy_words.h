// Whether a text read in one legacy encoding is plainly text of that encoding's script, and which
// of several such readings of the same bytes stands (`legacy_text.h` says the rules). Pure.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

namespace launcher_core::content::archives::legacy_words {

enum class Script { Latin, Cyrillic, Greek, Gbk, Big5, Hangul, Japanese, Hebrew, Thai, Vietnamese };

// One character of a reading and the bytes it came from (`trail` 0 for a one-byte character).
struct Char {
  char32_t cp;
  unsigned char lead;
  unsigned char trail;
};

// A reading that counts and what the choice between readings asks of it.
struct Reading {
  Script script;
  std::string utf8;
  size_t format_codes = 0;     // "§" followed by a formatting code's letter or digit
  size_t hangul_breaks = 0;    // Hangul, a space, Hangul
  bool loose_latin = false;    // Latin letters two or more in a run not inside an ASCII word
  bool inside_word = false;    // Latin letters after an ASCII letter and before a lower-case one
  bool ascii_trails = false;   // a two-byte character whose second byte is an ASCII letter
  bool common_hangul = false;  // Hangul, every syllable one of those Korean text uses most
  size_t letters = 0;          // letters beyond ASCII
  // GBK only: every character Han of GB2312, too many of them of its rarer second level for the
  // reading to stand; it stands against no other, but the bytes are GBK's all the same. `common`
  // says how many are of the first level.
  bool rare_han = false;
  size_t common = 0;
};

// Whether the game reads `cp` after "§" as a formatting code (a colour or a style).
bool is_format_code(char32_t cp);
// The reading when its text is plainly its script; none otherwise.
std::optional<Reading> judge(Script script, const std::vector<Char>& chars, std::string utf8);
// Whether every letter beyond ASCII is one of the European scripts' a reading takes (Latin of the
// languages above, Cyrillic, Greek), Hebrew or Arabic, each mark after a letter: what UTF-8 text a
// maker typed holds, where the UTF-8 reading of legacy bytes gives IPA or rare letters too.
bool known_letters(const std::vector<Char>& chars);
// The index of the reading that stands among those that count, if one does.
std::optional<size_t> choose(const std::vector<Reading>& readings);

}  // namespace launcher_core::content::archives::legacy_words
