// Small text rules shared by the settings normalisers, on top of core/text/unicode.h: control
// characters, removal and tests by character, trimming and cutting by code points. Bytes that are
// not valid UTF-8 count as one character each and are kept as they are (they are neither white
// space nor control characters).
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace launcher_core::text::rules {

// The Unicode White_Space property.
bool is_white_space(char32_t c);
// U+0000 to U+001F and U+007F to U+009F.
bool is_control(char32_t c);

// Removes white space at both ends.
std::string trim(std::string_view s);
// Keeps at most the first `n` characters (code points).
std::string first_chars(std::string_view s, std::size_t n);
// Number of characters (code points).
std::size_t char_count(std::string_view s);
// Removes every character for which `drop` is true.
std::string remove_chars(std::string_view s, bool (*drop)(char32_t));
// Replaces every carriage return and every line feed by one space.
std::string line_breaks_to_spaces(std::string_view s);
// True when some character satisfies `pred`.
bool any_char(std::string_view s, bool (*pred)(char32_t));

// Equal when ASCII letters are compared without regard to case (other bytes compared as they are).
bool iequals_ascii(std::string_view a, std::string_view b);

}  // namespace launcher_core::text::rules
