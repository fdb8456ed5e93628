// How the old-text decoder judges a sample that reads as UTF-8 (`legacy_text.h` says the rules):
// UTF-8 with a stray byte, the sequences it rests on, and whether its words are each of one script.
// Pure.
#pragma once

#include <cstddef>
#include <string_view>
#include <vector>

#include "core/content/archives/legacy_words.h"

namespace launcher_core::content::archives::legacy_utf8 {

// UTF-8 with a stray byte: valid sequences beyond ASCII that far outnumber the bytes that are not.
bool plainly_utf8(std::string_view s);

// What the UTF-8 reading of a sample rests on: its letters beyond ASCII, whether a sequence of
// three bytes or more stands in it (a legacy encoding's characters are two bytes; only by chance
// do they form such a sequence, while they form two-byte sequences often), and the game's
// formatting codes it reads ("§9").
// `han_pairs`: every sequence beyond ASCII and the Latin-1 signs is two bytes, each the two bytes
// of a GB2312 character too (a second byte of 0xA1 or more), the shape a GBK name takes.
struct Utf8Shape {
  size_t letters = 0;
  bool wide = false;
  size_t format_codes = 0;
  bool han_pairs = false;
  size_t longest_word = 0;  // letters beyond ASCII in a row, at most
};
Utf8Shape utf8_shape(std::string_view s);

// Whether the words of valid UTF-8 whose letters beyond ASCII are all of one script a legacy
// reading takes (Latin, Cyrillic, Greek, Hebrew) are words of it as that reading must find them
// (`legacy_words::judge`): "ллл", "Сд" are GBK's "谢谢谢", "小写". Unjudged: no letter beyond
// ASCII, letters of several scripts or of another, or invalid UTF-8.
enum class Words { Unjudged, Right, Wrong };
Words words_of_their_script(std::string_view s);

// Whether each word of valid UTF-8 is of one script, Han (with kana and Hangul) and Latin letters
// counting as one ("Pokémon中文版"): the bytes of a two-byte legacy encoding read as UTF-8 now and
// then, as letters of two scripts. With `ascii_letters`, an ASCII letter is a Latin one ("СMOD" is
// two scripts); without, it belongs to any word.
bool one_script_words(std::string_view s, bool ascii_letters);

// The characters of UTF-8 (U+FFFD for an invalid byte), each with its first byte, for
// `legacy_words::known_letters`.
std::vector<legacy_words::Char> chars_of_utf8(std::string_view s);

}  // namespace launcher_core::content::archives::legacy_utf8
