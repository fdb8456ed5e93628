// The loader's lenient JSON reading of an old mod metadata file (`mcmod.info`), the rules every
// reader of that file shares: the walk over its raw bytes (`legacy_walk.h`) and the reading of its
// UTF-8 text (`metadata.h`), so one file reads the same everywhere. An unquoted word is a string
// running to the next blank or `, : [ ] { } ; # = / \` (a quote inside it is part of it:
// `[ Core" ]` names `Core"`); between values stand blanks and comments (`#` or `//` to the line's
// end, `/* */`); `;` is a comma, `=` and `=>` are a colon. Single-quoted strings and empty array
// slots are not read. Pure.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace launcher_core::content::archives::lenient_json {

// Whether `c` ends an unquoted word.
bool ends_word(char c);
// Where the blanks and comments from `at` end; none for a block comment never closed.
std::optional<size_t> skip_blanks(std::string_view text, size_t at);
// Whether `c` parts the values of an array or the members of an object (`,` or `;`).
bool is_comma(char c);
// The length of the colon between a member's name and its value at `at` (`:`, `=`, `=>`); 0 for none.
size_t colon_at(std::string_view text, size_t at);

// The text as strict JSON: each unquoted word that is not true, false, null or a JSON number as a
// string, comments as a blank, `;` as `,`, `=`/`=>` as `:`, and each raw control character inside a
// string as its escape; none where a block comment is never closed. What strict JSON refuses
// beyond these stays, so the JSON reading refuses it.
std::optional<std::string> to_strict(std::string_view text);

// Appends the byte of a JSON string to `out`, a raw control character as its escape ("\n", "\u0001").
void append_string_byte(std::string& out, char c);

}  // namespace launcher_core::content::archives::lenient_json
