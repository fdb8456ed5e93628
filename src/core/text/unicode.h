// Unicode helpers on UTF-8 text (ICU underneath): full lower-case mapping, White_Space trimming,
// counting scalar values, lossy decoding of invalid UTF-8 and a validity check.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace launcher_core::text {

// Full Unicode lower-case mapping (root locale; "İ" becomes "i̇", final sigma handled).
// Invalid UTF-8 sequences become U+FFFD first.
std::string to_lower_full(std::string_view utf8);

// White_Space trimming; the input must be valid UTF-8 (invalid bytes are never white space).
std::string_view trim(std::string_view utf8);
std::string_view trim_start(std::string_view utf8);
std::string_view trim_end(std::string_view utf8);
bool is_white_space(char32_t c);

// Number of Unicode scalar values of valid UTF-8 (each invalid byte counts as one).
size_t count_chars(std::string_view utf8);

bool is_valid_utf8(std::string_view bytes);

// Replaces each maximal invalid subsequence with U+FFFD (one per subpart, as the Unicode
// standard recommends); valid input comes back unchanged.
std::string from_utf8_lossy(std::string_view bytes);

}  // namespace launcher_core::text
